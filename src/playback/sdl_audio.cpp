#include "playback/sdl_audio.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include <SDL.h>
#ifdef _WIN32
#include <objbase.h>
#endif

#include "core/log.h"

namespace {

// One of SDL's drivers in a platform's table.
struct DriverChoice {
    const char* name; // nullptr: SDL's own choice, in SDL's own order
    bool retried;     // also tried by the retries once a second, not only for a new song
};

// SDL settles on the first driver that starts, and ALSA starts even with no
// card to open, ahead of PipeWire; nor would ALSA see a server that starts
// later. So the sound servers, which come and go while the program runs, are
// looked for by name.
constexpr DriverChoice kLinuxDrivers[] = {{nullptr, false}, {"pulseaudio", true}, {"pipewire", true}};
// A device plugged in later is seen by each of these once started.
constexpr DriverChoice kWindowsDrivers[] = {{"wasapi", true}, {"directsound", true}, {"winmm", true}};

// Drivers that open no device while another is open (SDL 2's
// OnlyHasDefaultOutputDevice among those built for Linux).
constexpr const char* kOneDeviceDrivers[] = {"dummy", "jack", "nas"};

// The user's SDL_AUDIODRIVER, if any, decides alone.
bool DriverChosenByUser()
{
    const char* chosen = std::getenv("SDL_AUDIODRIVER");
    return chosen != nullptr && *chosen != '\0';
}

// Starting SDL's PipeWire driver costs milliseconds even when nothing
// answers, so a retry tries it only once its socket is there.
bool PipeWireSocketExists()
{
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    const std::string name = remote != nullptr && *remote != '\0' ? remote : "pipewire-0";
    if (name.front() == '/') {
        return std::filesystem::exists(name);
    }
    for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
        const char* dir = std::getenv(variable);
        if (dir != nullptr && *dir != '\0') {
            std::error_code ignored;
            return std::filesystem::exists(std::filesystem::path(dir) / name, ignored);
        }
    }
    return false;
}

#ifdef _WIN32
// COM for the thread that makes this: WASAPI releases its COM objects in
// SDL_CloseAudioDevice. The closer pumps no messages, hence the free-threaded kind.
class ComForThisThread {
public:
    ComForThisThread() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComForThisThread()
    {
        if (initialised_) {
            CoUninitialize();
        }
    }
    ComForThisThread(const ComForThisThread&) = delete;
    ComForThisThread& operator=(const ComForThisThread&) = delete;

private:
    bool initialised_;
};
#endif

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
    static void SDLCALL Pull(void* source, Uint8* out, int len) noexcept
    {
        // SDL's buffer is aligned for any sample format.
        static_cast<AudioSource*>(source)->Fill(
            std::span(reinterpret_cast<std::int16_t*>(out), static_cast<std::size_t>(len) / sizeof(std::int16_t)));
    }
};

// An open audio device; closed once, by its owner. SDL's close waits for the
// device's thread to end.
class AudioDevice {
public:
    AudioDevice() = default;
    AudioDevice(SdlAudioCalls& sdl, std::uint32_t id) : sdl_(&sdl), id_(id) {}
    ~AudioDevice()
    {
        if (id_ != 0) {
            sdl_->Close(id_);
        }
    }
    AudioDevice(AudioDevice&& other) noexcept
        : sdl_(std::exchange(other.sdl_, nullptr)), id_(std::exchange(other.id_, 0))
    {
    }
    AudioDevice& operator=(AudioDevice&& other) noexcept
    {
        if (this != &other) {
            AudioDevice old(std::move(*this));
            sdl_ = std::exchange(other.sdl_, nullptr);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    [[nodiscard]] std::uint32_t Id() const { return id_; }
    [[nodiscard]] bool IsOpen() const { return id_ != 0; }

private:
    SdlAudioCalls* sdl_ = nullptr;
    std::uint32_t id_ = 0;
};

} // namespace

// Closes the devices it is given, one after the other, on its own thread.
class SdlAudio::Closer {
public:
    Closer() = default;
    ~Closer()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    Closer(const Closer&) = delete;
    Closer& operator=(const Closer&) = delete;

    // inTheWay: no other device opens before this one is closed.
    void Add(AudioDevice device, bool inTheWay)
    {
        std::unique_lock lock(mutex_);
        // SDL holds 16 devices at most, closing ones included; a quick run
        // of songs waits here rather than find the output taken.
        changed_.wait(lock, [&] { return Unfinished() < kMaxUnfinished; });
        pending_.push_back({std::move(device), inTheWay});
        inTheWay_ += inTheWay ? 1 : 0;
        if (!thread_.joinable()) {
            thread_ = std::thread(&Closer::Run, this);
        }
        changed_.notify_all();
    }

    // Returns once every device given (onlyInTheWay: every one in the way)
    // is closed; true when it had to wait.
    bool Wait(bool onlyInTheWay)
    {
        std::unique_lock lock(mutex_);
        const auto left = [&] { return onlyInTheWay ? inTheWay_ : Unfinished(); };
        const bool waited = left() > 0;
        changed_.wait(lock, [&] { return left() == 0; });
        return waited;
    }

private:
    struct Entry {
        AudioDevice device;
        bool inTheWay = false;
    };

    static constexpr std::size_t kMaxUnfinished = 4;

    [[nodiscard]] std::size_t Unfinished() const { return pending_.size() + (closing_ ? 1 : 0); }

    void Run()
    {
#ifdef _WIN32
        const ComForThisThread com;
#endif
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || !pending_.empty(); });
            if (pending_.empty()) {
                return;
            }
            Entry entry = std::move(pending_.front());
            pending_.pop_front();
            closing_ = true;
            lock.unlock();
            entry.device = {};
            lock.lock();
            closing_ = false;
            inTheWay_ -= entry.inTheWay ? 1 : 0;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> pending_;
    bool closing_ = false;      // one taken from pending_ and not yet closed
    std::size_t inTheWay_ = 0;  // of those unfinished
    bool quit_ = false;
    std::thread thread_; // last: it uses the rest
};

// One output: an SDL device pulling from its source.
class SdlAudio::Output final : public AudioOutput {
public:
    Output(SdlAudioCalls& sdl, AudioDevice device) : sdl_(sdl), device_(std::move(device)) {}

    void SetPaused(bool paused) override { sdl_.SetPaused(device_.Id(), paused); }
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

SdlAudio::SdlAudio() : SdlAudio(std::make_unique<RealSdl>(), kThisPlatform) {}

SdlAudio::SdlAudio(std::unique_ptr<SdlAudioCalls> sdl, Platform platform)
    : sdl_(std::move(sdl)), platform_(platform), closer_(std::make_unique<Closer>())
{
}

SdlAudio::~SdlAudio()
{
    Stop();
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
    if (!output) {
        return;
    }
    // Every output here is one of ours.
    AudioDevice device = static_cast<Output&>(*output).TakeDevice();
    // SDL calls back only while the device is unpaused, and tells under the
    // device's lock, which the pause takes.
    sdl_->SetPaused(device.Id(), true);
    closer_->Add(std::move(device), HoldsOneDevice());
}

bool SdlAudio::FinishClosing() const
{
    return closer_->Wait(false);
}

void SdlAudio::WaitUntilFree() const
{
    closer_->Wait(true);
}

bool SdlAudio::HoldsOneDevice() const
{
    const char* name = DriverName();
    return std::any_of(std::begin(kOneDeviceDrivers), std::end(kOneDeviceDrivers),
                       [&](const char* driver) { return std::strcmp(name, driver) == 0; });
}

bool SdlAudio::Start(const char* driver)
{
    // SDL_AudioInit stops a running driver first, closing its devices, and
    // leaves none on failure.
    FinishClosing();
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

const char* SdlAudio::DriverName() const
{
    const char* name = started_ ? sdl_->CurrentDriver() : nullptr;
    return name != nullptr ? name : "";
}

bool SdlAudio::ReportsLoss() const
{
    return std::strcmp(DriverName(), "pipewire") != 0;
}

std::unique_ptr<AudioOutput> SdlAudio::Open(const AudioFormat& format, AudioSource& source, Attempt attempt)
{
    // Why there is no output: the first failure says it; those after it
    // mostly say that a driver meant for something else found nothing.
    std::string firstFailure;
    const auto failed = [&](const char* driver) {
        if (firstFailure.empty()) {
            firstFailure = std::string(driver != nullptr ? driver : "SDL's choice of driver") + ": " + sdl_->Error();
        }
    };
    const auto opened = [&]() -> std::unique_ptr<AudioOutput> {
        auto output = OpenDefault(format, source);
        if (!output) {
            failed(DriverName());
        }
        return output;
    };
    const auto silent = [&]() -> std::unique_ptr<AudioOutput> {
        if (attempt == Attempt::Full) {
            LogFailure(LogArea::Playback, "no sound output, the song plays silently: " + firstFailure);
        }
        return nullptr;
    };
    // The running driver first: a device or a server that went away and
    // came back answers a new open through the same driver.
    if (started_) {
        if (auto output = opened()) {
            return output;
        }
        // The last song's device may still be closing: in the way of a
        // driver that holds one device, or of SDL's 16 at most.
        if (attempt == Attempt::Full && FinishClosing()) {
            if (auto output = OpenDefault(format, source)) {
                return output;
            }
        }
        if (attempt == Attempt::Quick) {
            return nullptr;
        }
    }
    if (DriverChosenByUser()) {
        if (!Start(nullptr)) {
            failed(std::getenv("SDL_AUDIODRIVER"));
        } else if (auto output = opened()) {
            return output;
        }
        return silent();
    }
    const std::span<const DriverChoice> drivers = platform_ == Platform::Windows
        ? std::span<const DriverChoice>(kWindowsDrivers)
        : std::span<const DriverChoice>(kLinuxDrivers);
    const char* kept = nullptr; // the first retried driver that started
    for (const DriverChoice& driver : drivers) {
        if (attempt == Attempt::Quick && !driver.retried) {
            continue;
        }
        if (driver.name != nullptr && std::strcmp(driver.name, "pipewire") == 0 && !PipeWireSocketExists()) {
            continue;
        }
        if (!Start(driver.name)) {
            failed(driver.name);
            continue;
        }
        if (auto output = opened()) {
            return output;
        }
        if (driver.retried && kept == nullptr) {
            kept = driver.name;
        }
    }
    if (kept != nullptr && std::strcmp(DriverName(), kept) != 0) {
        Start(kept);
    }
    return silent();
}
