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
#include <string>
#include <thread>

#include "core/log.h"

namespace {

// Drivers that talk to a sound server, which can come and go while the
// program runs; SDL tries them in this order too.
constexpr const char* kServerDrivers[] = {"pulseaudio", "pipewire"};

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

AudioDevice OpenDefault(const SDL_AudioSpec& want)
{
    SDL_AudioSpec have{};
    return AudioDevice(SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0));
}

} // namespace

AudioDevice::~AudioDevice()
{
    if (id_ != 0) {
        SDL_CloseAudioDevice(id_);
    }
}

AudioDevice& AudioDevice::operator=(AudioDevice&& other) noexcept
{
    if (this != &other) {
        AudioDevice old(std::exchange(id_, std::exchange(other.id_, 0)));
    }
    return *this;
}

// Closes the devices it is given, one after the other, on its own thread.
class AudioSystem::Closer {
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

AudioSystem::AudioSystem() : closer_(std::make_unique<Closer>())
{
    // Should anything start SDL's events, their signal handlers would
    // swallow SIGINT and SIGTERM meant for the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

AudioSystem::~AudioSystem()
{
    Stop();
}

AudioSystem::AudioSystem(AudioSystem&& other) noexcept
    : started_(std::exchange(other.started_, false)), closer_(std::move(other.closer_))
{
}

AudioSystem& AudioSystem::operator=(AudioSystem&& other) noexcept
{
    if (this != &other) {
        Stop();
        started_ = std::exchange(other.started_, false);
        closer_ = std::move(other.closer_);
    }
    return *this;
}

void AudioSystem::CloseLater(AudioDevice device)
{
    if (!device.IsOpen()) {
        return;
    }
    // SDL calls back only while the device is unpaused, and tells under the
    // device's lock, which the pause takes.
    SDL_PauseAudioDevice(device.Id(), 1);
    if (!closer_) {
        closer_ = std::make_unique<Closer>(); // after a move away
    }
    closer_->Add(std::move(device), HoldsOneDevice());
}

bool AudioSystem::FinishClosing() const
{
    return closer_ && closer_->Wait(false);
}

void AudioSystem::FinishClosingInTheWay() const
{
    if (closer_) {
        closer_->Wait(true);
    }
}

bool AudioSystem::HoldsOneDevice() const
{
    const char* name = DriverName();
    return std::any_of(std::begin(kOneDeviceDrivers), std::end(kOneDeviceDrivers),
                       [&](const char* driver) { return std::strcmp(name, driver) == 0; });
}

bool AudioSystem::Start(const char* driver)
{
    // SDL_AudioInit stops a running driver first, closing its devices, and
    // leaves none on failure.
    FinishClosing();
    started_ = SDL_AudioInit(driver) == 0;
    return started_;
}

void AudioSystem::Stop()
{
    FinishClosing();
    if (std::exchange(started_, false)) {
        SDL_AudioQuit();
    }
}

const char* AudioSystem::DriverName() const
{
    const char* name = started_ ? SDL_GetCurrentAudioDriver() : nullptr;
    return name != nullptr ? name : "";
}

bool AudioSystem::ReportsLostOutput() const
{
    return std::strcmp(DriverName(), "pipewire") != 0;
}

AudioDevice AudioSystem::OpenOutput(const SDL_AudioSpec& want, Attempt attempt)
{
    // The running driver first: a server that went away and came back
    // answers a new connection through the same driver.
    if (started_) {
        if (AudioDevice device = OpenDefault(want); device.IsOpen()) {
            return device;
        }
        // The last song's device may still be closing: in the way of a
        // driver that holds one device, or of SDL's 16 at most.
        if (attempt == Attempt::Full && FinishClosing()) {
            if (AudioDevice device = OpenDefault(want); device.IsOpen()) {
                return device;
            }
        }
        if (attempt == Attempt::Quick) {
            return {};
        }
    }
    if (DriverChosenByUser()) {
        if (Start(nullptr)) {
            if (AudioDevice device = OpenDefault(want); device.IsOpen()) {
                return device;
            }
        }
        if (attempt == Attempt::Full) {
            LogFailure(LogArea::Playback, std::string("no sound output, the song plays silently: ") + SDL_GetError());
        }
        return {};
    }
    if (attempt == Attempt::Full) {
        if (Start(nullptr)) {
            if (AudioDevice device = OpenDefault(want); device.IsOpen()) {
                return device;
            }
        }
    }
    // SDL settles on the first driver that starts, and ALSA starts even with
    // no card to open, ahead of PipeWire; nor would ALSA see a server that
    // starts later. So the servers are looked for by name.
    for (const char* server : kServerDrivers) {
        if (std::strcmp(server, "pipewire") == 0 && !PipeWireSocketExists()) {
            continue;
        }
        if (Start(server)) {
            if (AudioDevice device = OpenDefault(want); device.IsOpen()) {
                return device;
            }
            break; // kept: the next retry opens through it
        }
    }
    if (attempt == Attempt::Full) {
        LogFailure(LogArea::Playback, std::string("no sound output, the song plays silently: ") + SDL_GetError());
    }
    return {};
}
