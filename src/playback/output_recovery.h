#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "playback/audio_output.h"
#include "playback/play_clock.h"
#include "playback/song_feed.h"

// How a song keeps its sound through outputs that come and go: the one place
// that decides when an output counts as lost, what the song does without
// one, when to look for a new one, and how the song moves onto it. Which of
// SDL's drivers an attempt tries, in what order, is sdl_drivers.h's.
//
// An output is lost when it reports so, or, where outputs report no loss
// (SDL's PipeWire driver), when it has taken no sound for a second beyond its
// two pulls while the song plays: elsewhere (a slow machine, a debugger) a
// late pull is no loss. The song then goes on silently by its clock from
// where the listener was. A song without an output looks for one about once
// a second, at once after a loss; a try takes under a millisecond while
// nothing answers. A new output takes the song up where the clock has it,
// fading in when the song plays.
class OutputRecovery {
public:
    using Clock = PlayClock::Clock;

    // The song as the device's transport holds it.
    struct Song {
        PlayClock& clock;
        SongFeed& feed;
        std::unique_ptr<AudioOutput>& output; // null while the song plays (or waits) silently
        bool playing;
        std::int64_t listenerFrame; // where the listener is now
        std::int64_t& frozenFrame;  // where the song stands while it does not play
    };

    // outputs and now must outlive this.
    OutputRecovery(AudioOutputs& outputs, const ClockSource& now);

    // A new song at format was just offered an output: the next try for one
    // is a second away.
    void SongOpened(const AudioFormat& format);
    // The step the device takes about once a second: a lost output is
    // noticed and closed, and a song without an output tries for one when a
    // try is due.
    void Look(const Song& song);

private:
    enum class Loss {
        None,
        Reported, // the output says so; it went on pulling at its pace meanwhile
        Stalled,  // it stopped pulling: the sound since its last pull was never heard
    };
    [[nodiscard]] Loss Examine(const Song& song) const;
    // Hands the song to a newly opened (still paused) output.
    void Attach(const Song& song, std::unique_ptr<AudioOutput> output);

    AudioOutputs& outputs_;
    const ClockSource& now_;
    Clock::duration stallLimit_{};
    Clock::time_point nextTry_{};
};
