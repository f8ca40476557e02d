/*
 * Turns steady-clock times into sample-frame positions: the output's thread records each handover
 * under the mutex, and readers copy it out before doing arithmetic, while the silent starting
 * point is set and read without the lock.
 */
#include "playback/play_clock.h"

#include <algorithm>

PlayClock::PlayClock(long rate, std::int64_t lengthFrames) : rate_(rate), lengthFrames_(lengthFrames) {}

std::int32_t PlayClock::ToMs(std::int64_t frame) const
{
    const std::int64_t lengthMs = lengthFrames_ * 1000 / rate_;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(frame * 1000 / rate_, 0, lengthMs));
}

std::int64_t PlayClock::FromMs(std::int32_t ms) const
{
    // Rounds up: at 44100 frames a second, 1 ms gives (44100 + 999) / 1000 = 45 frames, and
    // ToMs(45) is 45000 / 44100 = 1 again.
    return (static_cast<std::int64_t>(ms) * rate_ + 999) / 1000;
}

void PlayClock::HandedOver(std::int64_t startFrame, std::int64_t frames, Clock::time_point at)
{
    std::lock_guard lock(handoverMutex_);
    handover_ = {startFrame, frames, at};
}

PlayClock::Handover PlayClock::LastHandover() const
{
    std::lock_guard lock(handoverMutex_);
    return handover_;
}

std::int64_t PlayClock::FramesSince(Clock::time_point then, Clock::time_point now) const
{
    const auto elapsed = std::clamp<Clock::duration>(now - then, Clock::duration::zero(), std::chrono::hours(1000));
    // Nanoseconds become whole microseconds before the rate is applied; time running backwards
    // counts as zero, and 0.5 s at 44100 gives 500000 * 44100 / 1000000 = 22050 frames.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000 * rate_ / 1'000'000;
}

std::int64_t PlayClock::HeardFrame(Clock::time_point now) const
{
    const Handover last = LastHandover();
    return last.startFrame + std::min(FramesSince(last.at, now), last.frames);
}

std::int64_t PlayClock::FrameByClock(Clock::time_point now) const
{
    const Handover last = LastHandover();
    return std::min(last.startFrame + FramesSince(last.at, now), lengthFrames_);
}

PlayClock::Clock::duration PlayClock::SinceHandover(Clock::time_point now) const
{
    return now - LastHandover().at;
}

void PlayClock::RunSilently(std::int64_t frame, Clock::time_point since)
{
    silentFrom_ = std::clamp<std::int64_t>(frame, 0, lengthFrames_);
    silentSince_ = since;
}

std::int64_t PlayClock::SilentFrame(Clock::time_point now) const
{
    return std::min(silentFrom_ + FramesSince(silentSince_, now), lengthFrames_);
}
