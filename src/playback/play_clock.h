#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

// The time the playback device goes by: the steady clock in the program, a
// clock of its own in a test. Read on the window's thread and on the output's.
using ClockSource = std::function<std::chrono::steady_clock::time_point()>;

// Where a playing song is, in sample frames at its rate, worked out from time
// alone: from what the output was last handed and when, or, while the song
// plays without an output, from where it went silent and when. It reads no
// clock: each question brings the time it is asked at. No libraries, no other
// part of the program.
//
// HandedOver may come from the output's thread while the window's thread
// asks; the rest belongs to the window's thread.
class PlayClock {
public:
    using Clock = std::chrono::steady_clock;

    // rate in frames a second (> 0), the song's length in frames (>= 0).
    PlayClock(long rate, std::int64_t lengthFrames);

    [[nodiscard]] long Rate() const { return rate_; }
    [[nodiscard]] std::int64_t LengthFrames() const { return lengthFrames_; }
    // A frame as milliseconds from the start, truncated and within the song.
    [[nodiscard]] std::int32_t ToMs(std::int64_t frame) const;
    // The first frame at or after ms: ToMs gives ms back for it.
    [[nodiscard]] std::int64_t FromMs(std::int32_t ms) const;

    // Through an output: it took frames frames, from startFrame on, at at.
    void HandedOver(std::int64_t startFrame, std::int64_t frames, Clock::time_point at);
    // The frame heard at now: the last handover's first frame and the time
    // since, never past what that handover held.
    [[nodiscard]] std::int64_t HeardFrame(Clock::time_point now) const;
    // Where the song would be at now had the sound gone on since the last
    // handover, within the song: what a stalled output has missed.
    [[nodiscard]] std::int64_t FrameByClock(Clock::time_point now) const;
    // How long ago the last handover was.
    [[nodiscard]] Clock::duration SinceHandover(Clock::time_point now) const;

    // Without an output: the song goes on from frame at since.
    void RunSilently(std::int64_t frame, Clock::time_point since);
    // Where the silent song is at now, within the song.
    [[nodiscard]] std::int64_t SilentFrame(Clock::time_point now) const;

private:
    struct Handover {
        std::int64_t startFrame = 0;
        std::int64_t frames = 0;
        Clock::time_point at{};
    };
    [[nodiscard]] Handover LastHandover() const;
    // Frames played in the time from then to now, capped first so that a long
    // wait cannot overflow.
    [[nodiscard]] std::int64_t FramesSince(Clock::time_point then, Clock::time_point now) const;

    const long rate_;
    const std::int64_t lengthFrames_;
    mutable std::mutex handoverMutex_; // held only to copy a Handover
    Handover handover_;
    std::int64_t silentFrom_ = 0;
    Clock::time_point silentSince_{};
};
