#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "playback/audio_output.h"

// Which of SDL's drivers to try, in what order and when: the choice behind
// SdlAudio (sdl_audio.h), apart from SDL's mechanics.
//
// Each platform has its table of SDL's drivers, tried in its order (Linux:
// SDL's own choice, then the sound servers PulseAudio and PipeWire; Windows:
// WASAPI, DirectSound, the wave-out API). A new song walks the whole table
// until an output opens; a retry opens through the driver kept running, or,
// with none running, walks the drivers the table marks for retries. Where no
// output opens, the first driver of those that started stays running: its
// next open sees a device or a server that has come since. SDL picks its
// driver once, when it starts, so a driver that could not start is let go and
// started afresh by a later attempt. The user's SDL_AUDIODRIVER, when set,
// decides alone.

// Whose table of drivers to use.
enum class SdlDriverPlatform { Linux, Windows };

// What the walk over the drivers asks of SDL's audio.
class SdlDriverSteps {
public:
    virtual ~SdlDriverSteps() = default;
    [[nodiscard]] virtual bool Started() const = 0;
    // Starts driver (nullptr: SDL's own choice) in place of the running one;
    // false leaves none running.
    virtual bool Start(const char* driver) = 0;
    // The running driver's name; empty when none.
    [[nodiscard]] virtual const char* DriverName() const = 0;
    // A paused output of the default device through the running driver,
    // pulling from source; nullptr when none opens.
    [[nodiscard]] virtual std::unique_ptr<AudioOutput> OpenDefault(const AudioFormat& format,
                                                                   AudioSource& source) = 0;
    // Returns once every output given to be closed is closed; true when it had to wait.
    virtual bool FinishClosing() const = 0;
    // Why the last call to SDL failed.
    [[nodiscard]] virtual std::string Error() const = 0;
};

// An output opened through platform's drivers as far as attempt goes, or
// nullptr; a full attempt that opens none logs why.
[[nodiscard]] std::unique_ptr<AudioOutput> OpenThroughDrivers(SdlDriverSteps& sdl, SdlDriverPlatform platform,
                                                              const AudioFormat& format, AudioSource& source,
                                                              AudioOutputs::Attempt attempt);

// Where the sound goes out through one output at a time (SDL's dummy driver,
// JACK): no other output opens before the last one is closed.
[[nodiscard]] bool OpensOneOutputAtATime(std::string_view driver);

// False for SDL's PipeWire driver, which never reports a server that went
// away: its output just stops taking sound.
[[nodiscard]] bool ReportsLostOutputs(std::string_view driver);
