#include "playback/sdl_drivers.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <span>
#include <system_error>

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
constexpr std::string_view kOneDeviceDrivers[] = {"dummy", "jack", "nas"};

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

} // namespace

bool OpensOneOutputAtATime(std::string_view driver)
{
    return std::find(std::begin(kOneDeviceDrivers), std::end(kOneDeviceDrivers), driver) != std::end(kOneDeviceDrivers);
}

bool ReportsLostOutputs(std::string_view driver)
{
    return driver != "pipewire";
}

std::unique_ptr<AudioOutput> OpenThroughDrivers(SdlDriverSteps& sdl, SdlDriverPlatform platform,
                                                const AudioFormat& format, AudioSource& source,
                                                AudioOutputs::Attempt attempt)
{
    using Attempt = AudioOutputs::Attempt;
    // Why there is no output: the first failure says it; those after it
    // mostly say that a driver meant for something else found nothing.
    std::string firstFailure;
    const auto failed = [&](const char* driver) {
        if (firstFailure.empty()) {
            firstFailure = std::string(driver != nullptr ? driver : "SDL's choice of driver") + ": " + sdl.Error();
        }
    };
    const auto opened = [&]() -> std::unique_ptr<AudioOutput> {
        auto output = sdl.OpenDefault(format, source);
        if (!output) {
            failed(sdl.DriverName());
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
    if (sdl.Started()) {
        if (auto output = opened()) {
            return output;
        }
        // The last song's device may still be closing: in the way of a
        // driver that holds one device, or of SDL's 16 at most.
        if (attempt == Attempt::Full && sdl.FinishClosing()) {
            if (auto output = sdl.OpenDefault(format, source)) {
                return output;
            }
        }
        if (attempt == Attempt::Quick) {
            return nullptr;
        }
    }
    if (DriverChosenByUser()) {
        if (!sdl.Start(nullptr)) {
            failed(std::getenv("SDL_AUDIODRIVER"));
        } else if (auto output = opened()) {
            return output;
        }
        return silent();
    }
    const std::span<const DriverChoice> drivers = platform == SdlDriverPlatform::Windows
        ? std::span<const DriverChoice>(kWindowsDrivers)
        : std::span<const DriverChoice>(kLinuxDrivers);
    const char* kept = nullptr; // the first retried driver that started
    for (const DriverChoice& driver : drivers) {
        if (attempt == Attempt::Quick && !driver.retried) {
            continue;
        }
        if (driver.name != nullptr && std::string_view(driver.name) == "pipewire" && !PipeWireSocketExists()) {
            continue;
        }
        if (!sdl.Start(driver.name)) {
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
    if (kept != nullptr && std::string_view(sdl.DriverName()) != kept) {
        sdl.Start(kept);
    }
    return silent();
}
