#pragma once

#include <chrono>
#include <memory>

#include "playback/audio_output.h"
#include "playback/play_clock.h"

// How a song keeps its sound through outputs that come and go: when an output
// counts as lost, and when to look for a new one.
//
// An output is lost when it reports so, or, where outputs report no loss
// (SDL's PipeWire driver), when it has taken no sound for a second beyond its
// two pulls while the song plays: elsewhere (a slow machine, a debugger) a
// late pull is no loss. A song without an output looks for one about once a
// second, at once after a loss; a try takes under a millisecond while nothing
// answers.
class OutputRecovery {
public:
    using Clock = PlayClock::Clock;

    enum class Loss {
        None,
        Reported, // the output says so; it went on pulling at its pace meanwhile
        Stalled,  // it stopped pulling: the sound since its last pull was never heard
    };

    // outputs and now must outlive this.
    OutputRecovery(AudioOutputs& outputs, const ClockSource& now);

    // A new song at format was just offered an output: the next try for one
    // is a second away.
    void SongOpened(const AudioFormat& format);
    // What has become of the song's output; soundDue: the song plays and has
    // sound left, so the output should be pulling.
    [[nodiscard]] Loss Examine(const AudioOutput& output, const PlayClock& clock, bool soundDue) const;
    // The song's output was lost and is closed: another may answer at once.
    void OutputLost();
    // A new output for the song, paused, when a try is due and one answers;
    // nullptr otherwise.
    [[nodiscard]] std::unique_ptr<AudioOutput> TryOutput(const AudioFormat& format, AudioSource& source);

private:
    AudioOutputs& outputs_;
    const ClockSource& now_;
    Clock::duration stallLimit_{};
    Clock::time_point nextTry_{};
};
