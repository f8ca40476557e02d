#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "playback/audio_output.h"

// The few calls SdlAudio makes of SDL's audio, one to one, so that a test can
// stand in for SDL and its drivers. Devices are SDL's ids; 0 is none.
class SdlAudioCalls {
public:
    enum class DeviceStatus { Playing, Paused, Stopped };

    virtual ~SdlAudioCalls() = default;
    // SDL_AudioInit: stops the running driver first (closing its devices);
    // false leaves none running. nullptr: SDL's own choice.
    virtual bool Init(const char* driver) = 0;
    virtual void Quit() = 0;
    // The running driver's name; nullptr when none.
    [[nodiscard]] virtual const char* CurrentDriver() const = 0;
    // The default output, paused, pulling from source at format; 0 when none opens.
    [[nodiscard]] virtual std::uint32_t OpenDefault(const AudioFormat& format, AudioSource& source) = 0;
    // The one call made on another thread (SdlAudio's closer).
    virtual void Close(std::uint32_t device) = 0;
    virtual void SetPaused(std::uint32_t device, bool paused) = 0;
    [[nodiscard]] virtual DeviceStatus Status(std::uint32_t device) const = 0;
    virtual void Lock(std::uint32_t device) = 0;
    virtual void Unlock(std::uint32_t device) = 0;
    // Why the last call failed.
    [[nodiscard]] virtual std::string Error() const = 0;
};

// The system's sound through SDL2's audio: the one place that speaks to SDL.
//
// Each platform has its table of SDL's drivers, tried in its order (Linux:
// SDL's own choice, then the sound servers PulseAudio and PipeWire; Windows:
// WASAPI, DirectSound, the wave-out API). A new song walks the whole table
// until an output opens; a retry opens through the driver kept running, or,
// with none running, walks the drivers the table marks for retries. Where no
// output opens, the first driver of those that started stays running: its
// next open sees a device or a server that has come since. SDL picks its
// driver once, when it starts, so a driver that could not start is let go and
// started afresh by a later attempt. An output closes on a thread of its own:
// SDL's close waits for the output's thread, two buffers and more, which the
// window's thread must not.
class SdlAudio final : public AudioOutputs {
public:
    // Whose table of drivers to use.
    enum class Platform { Linux, Windows };
#ifdef _WIN32
    static constexpr Platform kThisPlatform = Platform::Windows;
#else
    static constexpr Platform kThisPlatform = Platform::Linux;
#endif

    // SDL itself.
    SdlAudio();
    // A stand-in for SDL, with the drivers platform would have.
    SdlAudio(std::unique_ptr<SdlAudioCalls> sdl, Platform platform);
    // Every output given to Close is closed first.
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Call only while no output is open: starting another driver closes every output.
    [[nodiscard]] std::unique_ptr<AudioOutput> Open(const AudioFormat& format, AudioSource& source,
                                                    Attempt attempt) override;
    void Close(std::unique_ptr<AudioOutput> output) override;
    // At once, but where the sound goes out through one output at a time
    // (SDL's dummy driver, JACK): then once the closed ones are closed.
    void WaitUntilFree() const override;
    // False for SDL's PipeWire driver, which never reports a server that went
    // away: its output just stops taking sound.
    [[nodiscard]] bool ReportsLoss() const override;

    // The driver in use, e.g. "pulseaudio", "dummy"; empty when none.
    [[nodiscard]] const char* DriverName() const;

private:
    class Closer;
    class Output;
    bool Start(const char* driver);
    void Stop();
    // Returns once every output given to Close is closed; true when it had to wait.
    bool FinishClosing() const;
    [[nodiscard]] bool HoldsOneDevice() const;
    [[nodiscard]] std::unique_ptr<AudioOutput> OpenDefault(const AudioFormat& format, AudioSource& source);

    std::unique_ptr<SdlAudioCalls> sdl_;
    Platform platform_;
    bool started_ = false;
    std::unique_ptr<Closer> closer_; // its thread starts with the first Close
};
