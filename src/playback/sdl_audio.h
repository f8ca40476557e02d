#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "playback/audio_output.h"
#include "playback/sdl_drivers.h"

class SdlCloser;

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
    // The one call made on another thread (SdlCloser's).
    virtual void Close(std::uint32_t device) = 0;
    virtual void SetPaused(std::uint32_t device, bool paused) = 0;
    [[nodiscard]] virtual DeviceStatus Status(std::uint32_t device) const = 0;
    virtual void Lock(std::uint32_t device) = 0;
    virtual void Unlock(std::uint32_t device) = 0;
    // Why the last call failed.
    [[nodiscard]] virtual std::string Error() const = 0;
};

// The system's sound through SDL2's audio: the one place that speaks to SDL.
// Which of SDL's drivers it tries, in what order, is sdl_drivers.h's. An
// output closes on a thread of its own (sdl_closer.h): SDL's close waits for
// the output's thread, two buffers and more, which the window's thread must not.
class SdlAudio final : public AudioOutputs, private SdlDriverSteps {
public:
    // SDL itself, with this platform's drivers.
    SdlAudio();
    // A stand-in for SDL, with the drivers platform would have.
    SdlAudio(std::unique_ptr<SdlAudioCalls> sdl, SdlDriverPlatform platform);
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
    [[nodiscard]] bool ReportsLoss() const override;

    // The driver in use, e.g. "pulseaudio", "dummy"; empty when none.
    [[nodiscard]] const char* DriverName() const override;

private:
    class Output;
    // What the walk over the drivers asks (SdlDriverSteps).
    [[nodiscard]] bool Started() const override { return started_; }
    bool Start(const char* driver) override;
    [[nodiscard]] std::unique_ptr<AudioOutput> OpenDefault(const AudioFormat& format, AudioSource& source) override;
    bool FinishClosing() const override;
    [[nodiscard]] std::string Error() const override;
    void Stop();

    std::unique_ptr<SdlAudioCalls> sdl_;
    SdlDriverPlatform platform_;
    bool started_ = false;
    std::unique_ptr<SdlCloser> closer_;
};
