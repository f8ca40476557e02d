#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/playing_song.h"
#include "playback/audio_output.h"
#include "playback/play_clock.h"
#include "playback/prepared_song.h"

// State codes as the window's handlers see them.
enum class PlaybackState : std::int32_t {
    Unavailable = 0, // nothing open, or the state cannot be read
    Playing = 1,
    Stopped = 2,     // open and neither playing nor paused: after Open, Stop, or the song's end
    Paused = 3,
};

// The media-play component: one open song at a time, decoded by libmpg123 and
// heard through an audio output (the system's sound through SDL2, unless a
// test hands in its own).
//
// Lifecycle:
//  1. Construct: nothing open, state Unavailable.
//  2. Open(path): closes what is open, then opens the song; Stopped at 0.
//  3. Play / Pause / Stop drive it; the output pulls the sound on its own thread.
//  4. CheckOutput() about once a second (the window's timer calls it) keeps
//     the song with an output when one can be had.
//  5. Close() or destruction silences it and closes the song.
//
// Without an output (no sound server, or it went away) the song plays on
// silently, its position kept by the clock. CheckOutput notices a lost
// output, and about once a second tries the default output again; the song
// then sounds on from where the clock has it, fading in. Nothing else changes
// meanwhile. All of that is output_recovery.h; the drivers tried, in their
// order, are sdl_drivers.h's.
//
// The questions (GetState, GetLength, GetPosition, HoldsFile, HasOutput)
// change nothing and never wait for decoding: the output's thread publishes
// what it took under a lock held only to copy it. Every operation but
// WaitForFreeOutput is called on one thread (the window's).
class PlaybackDevice final : public PlayingSong {
public:
    using Clock = PlayClock::Clock;
    using ClockSource = ::ClockSource;

    // The steady clock and the system's sound.
    PlaybackDevice();
    // Positions, retries and stalls follow now() instead of the steady clock;
    // outputs come from outputs (the system's sound when null).
    explicit PlaybackDevice(ClockSource now, std::unique_ptr<AudioOutputs> outputs = nullptr);
    ~PlaybackDevice() override;
    PlaybackDevice(const PlaybackDevice&) = delete;
    PlaybackDevice& operator=(const PlaybackDevice&) = delete;

    // True when the song is open. The extension (case-insensitive) picks the
    // decoder: .mp3, .mp2, .mp1; anything else fails.
    bool Open(const std::filesystem::path& path);

    // Open in two halves, so that the reading can run on another thread while
    // the device, already closed, is left alone:
    //   Close(); song = PrepareSong(path, &progress); Open(std::move(song));
    // The other thread may also WaitForFreeOutput after its PrepareSong
    // (prepared_song.h).
    // Closes what is open and puts the prepared song on the device, Stopped
    // at 0; false (nothing open) when song is empty. Without an output the
    // song is open all the same and plays silently.
    bool Open(PreparedSong song);
    // True when an open song was closed. Its output closes on a thread of its
    // own, which takes some two pulls' time.
    bool Close();
    // Returns once the output of a closed song no longer keeps the next one
    // from opening: at once, but where the sound goes out through one output
    // at a time (SDL's dummy driver, JACK), after which Open would otherwise
    // wait for it on the window's thread. The one call that may come from any
    // thread while the device lives.
    void WaitForFreeOutput() const;
    // Playing turns Stopped by itself once the song's end has been heard.
    [[nodiscard]] PlaybackState GetState() const;
    // Exact length in milliseconds (truncated); 0 when nothing is open.
    [[nodiscard]] std::int32_t GetLength() const override;
    // Position of what the listener hears, in milliseconds; -1 when nothing is open.
    [[nodiscard]] std::int32_t GetPosition() const;
    // Plays from fromMs, or on from the current position with -1. Clears the pause toggle.
    bool Play(std::int32_t fromMs);
    // Pauses when the toggle is clear, resumes when set; the toggle flips on every call.
    bool Pause();
    // Stops and rewinds to 0.
    bool Stop();

    // The step that acts where the questions only answer: a lost output is
    // noticed and closed (the song goes on silently from where the listener
    // was), a song without an output tries for one when a try is due, and an
    // output that has played the song's end is paused. Play, Pause and Stop
    // take this step first.
    void CheckOutput();

    // True while the song is heard through an output, false while it plays
    // (or waits) silently. For tests and diagnostics.
    [[nodiscard]] bool HasOutput() const;

    // True when path names the very file that is open (same device and inode,
    // through links too). Saving over it would destroy the song being played.
    [[nodiscard]] bool HoldsFile(const std::filesystem::path& path) const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
