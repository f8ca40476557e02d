/*
 * Implements AudioOutputs over SDL's audio through the SdlAudioCalls interface, so RealSdl
 * forwards to SDL while a test supplies its own calls. Open hands the walk over the drivers to
 * OpenThroughDrivers, which calls back into Started, Start, OpenDefault, FinishClosing and Error.
 * Each output wraps an AudioDevice; Close pauses it and passes the device to the SdlCloser, whose
 * thread does SDL's slow close. Start and Stop first wait for pending closes, and started_ records
 * whether a driver runs, so DriverName and Quit touch SDL only then.
 */
#include "playback/sdl_audio.h"

#include <cstddef>
#include <span>
#include <string>
#include <utility>

#include <SDL.h>

#include "playback/audio_system.h"
#include "playback/sdl_closer.h"

namespace {

// SDL itself.
class RealSdl final : public SdlAudioCalls {
public:
    RealSdl()
    {
        // Should anything start SDL's events, their signal handlers would
        // swallow SIGINT and SIGTERM meant for the program.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    }

    bool Init(const char* driver) override { return SDL_AudioInit(driver) == 0; }
    void Quit() override { SDL_AudioQuit(); }
    [[nodiscard]] const char* CurrentDriver() const override { return SDL_GetCurrentAudioDriver(); }
    // Asks for 16-bit native-endian samples at the given rate and channel count, with
    // framesPerPull frames per callback. With 0 allowed changes SDL converts to this format
    // itself, so Pull always gets it and have goes unread. Returns 0 when no device opens.
    [[nodiscard]] std::uint32_t OpenDefault(const AudioFormat& format, AudioSource& source) override
    {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.rate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = static_cast<Uint16>(format.framesPerPull);
        want.callback = &Pull;
        want.userdata = &source;
        SDL_AudioSpec have{};
        return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    void Close(std::uint32_t device) override { SDL_CloseAudioDevice(device); }
    void SetPaused(std::uint32_t device, bool paused) override { SDL_PauseAudioDevice(device, paused ? 1 : 0); }
    [[nodiscard]] DeviceStatus Status(std::uint32_t device) const override
    {
        switch (SDL_GetAudioDeviceStatus(device)) {
        case SDL_AUDIO_PLAYING:
            return DeviceStatus::Playing;
        case SDL_AUDIO_PAUSED:
            return DeviceStatus::Paused;
        default:
            return DeviceStatus::Stopped;
        }
    }
    void Lock(std::uint32_t device) override { SDL_LockAudioDevice(device); }
    void Unlock(std::uint32_t device) override { SDL_UnlockAudioDevice(device); }
    [[nodiscard]] std::string Error() const override { return SDL_GetError(); }

private:
    // len is in bytes, so it is halved to a count of int16 samples: a 4096-byte buffer becomes
    // 2048 samples.
    static void SDLCALL Pull(void* source, Uint8* out, int len) noexcept
    {
        // SDL's buffer is aligned for any sample format.
        static_cast<AudioSource*>(source)->Fill(
            std::span(reinterpret_cast<std::int16_t*>(out), static_cast<std::size_t>(len) / sizeof(std::int16_t)));
    }
};

} // namespace

// One output: an SDL device pulling from its source.
class SdlAudio::Output final : public AudioOutput {
public:
    Output(SdlAudioCalls& sdl, AudioDevice device) : sdl_(sdl), device_(std::move(device)) {}

    void SetPaused(bool paused) override { sdl_.SetPaused(device_.Id(), paused); }
    // SDL's stopped status, as for a device that went away, is reported as Lost.
    [[nodiscard]] Status GetStatus() const override
    {
        switch (sdl_.Status(device_.Id())) {
        case SdlAudioCalls::DeviceStatus::Playing:
            return Status::Running;
        case SdlAudioCalls::DeviceStatus::Paused:
            return Status::Paused;
        default:
            return Status::Lost;
        }
    }
    void Lock() override { sdl_.Lock(device_.Id()); }
    void Unlock() override { sdl_.Unlock(device_.Id()); }

    [[nodiscard]] AudioDevice TakeDevice() { return std::move(device_); }

private:
    SdlAudioCalls& sdl_;
    AudioDevice device_;
};

SdlAudio::SdlAudio() : SdlAudio(std::make_unique<RealSdl>(), ThisDriverPlatform()) {}

SdlAudio::SdlAudio(std::unique_ptr<SdlAudioCalls> sdl, SdlDriverPlatform platform)
    : sdl_(std::move(sdl)), platform_(platform), closer_(std::make_unique<SdlCloser>())
{
}

// Stop waits for every device still closing before Quit, so SDL is not shut down under the
// closer's thread.
SdlAudio::~SdlAudio()
{
    Stop();
}

std::unique_ptr<AudioOutput> SdlAudio::Open(const AudioFormat& format, AudioSource& source, Attempt attempt)
{
    return OpenThroughDrivers(*this, platform_, format, source, attempt);
}

std::unique_ptr<AudioOutput> SdlAudio::OpenDefault(const AudioFormat& format, AudioSource& source)
{
    AudioDevice device(*sdl_, sdl_->OpenDefault(format, source));
    if (!device.IsOpen()) {
        return nullptr;
    }
    return std::make_unique<Output>(*sdl_, std::move(device));
}

void SdlAudio::Close(std::unique_ptr<AudioOutput> output)
{
    // A null output does nothing.
    if (!output) {
        return;
    }
    // Every output here is one of ours.
    AudioDevice device = static_cast<Output&>(*output).TakeDevice();
    // SDL calls back only while the device is unpaused, and tells under the
    // device's lock, which the pause takes.
    sdl_->SetPaused(device.Id(), true);
    // The device counts as in the way when the running driver opens one output at a time, so that
    // WaitUntilFree waits for it.
    closer_->Add(std::move(device), OpensOneOutputAtATime(DriverName()));
}

bool SdlAudio::FinishClosing() const
{
    return closer_->Wait(false);
}

void SdlAudio::WaitUntilFree() const
{
    closer_->Wait(true);
}

bool SdlAudio::Start(const char* driver)
{
    // SDL_AudioInit stops a running driver first, closing its devices, and
    // leaves none on failure.
    FinishClosing();
    // A failed init leaves started_ false, so DriverName returns empty and Stop skips Quit.
    started_ = sdl_->Init(driver);
    return started_;
}

void SdlAudio::Stop()
{
    FinishClosing();
    if (std::exchange(started_, false)) {
        sdl_->Quit();
    }
}

// Empty rather than null, because a string_view built from a null pointer, as in the driver
// helpers' comparisons, is undefined.
const char* SdlAudio::DriverName() const
{
    const char* name = started_ ? sdl_->CurrentDriver() : nullptr;
    return name != nullptr ? name : "";
}

bool SdlAudio::ReportsLoss() const
{
    return ReportsLostOutputs(DriverName());
}

std::string SdlAudio::Error() const
{
    return sdl_->Error();
}
