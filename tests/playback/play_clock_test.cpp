// Where a playing song is, from time alone: the play clock by itself, with
// times the test makes up. No decoder, no output, no other part.
#include "playback/play_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = PlayClock::Clock;

const Clock::time_point kT0 = Clock::time_point{} + 1h;

TEST(PlayClock, MillisecondsAndFrames)
{
    const PlayClock clock(44100, 44100 * 4 + 17);
    EXPECT_EQ(clock.ToMs(0), 0);
    EXPECT_EQ(clock.ToMs(44), 0);
    EXPECT_EQ(clock.ToMs(45), 1); // 1.02 ms, truncated
    EXPECT_EQ(clock.ToMs(44100), 1000);
    EXPECT_EQ(clock.ToMs(-5), 0) << "never before the start";
    EXPECT_EQ(clock.ToMs(44100 * 10), 4000) << "never past the end";
    // From ms: the first frame that reads back as ms.
    for (const std::int32_t ms : {0, 1, 7, 999, 1000, 2500, 3999}) {
        EXPECT_EQ(clock.ToMs(clock.FromMs(ms)), ms) << ms;
        EXPECT_EQ(clock.ToMs(clock.FromMs(ms) - 1), std::max(ms - 1, 0)) << ms;
    }
}

TEST(PlayClock, HeardWithinTheLastHandover)
{
    PlayClock clock(8000, 8000 * 10);
    clock.HandedOver(8000, 512, kT0); // 64 ms from 1 s on
    EXPECT_EQ(clock.HeardFrame(kT0), 8000);
    EXPECT_EQ(clock.HeardFrame(kT0 + 10ms), 8080);
    EXPECT_EQ(clock.HeardFrame(kT0 + 64ms), 8512);
    EXPECT_EQ(clock.HeardFrame(kT0 + 1s), 8512) << "never past what the output took";
    EXPECT_EQ(clock.HeardFrame(kT0 - 1s), 8000) << "a clock read before the handover counts as none";
    EXPECT_EQ(clock.SinceHandover(kT0 + 1s), 1s);
    // What a stalled output has missed.
    EXPECT_EQ(clock.FrameByClock(kT0 + 1s), 16000);
    EXPECT_EQ(clock.FrameByClock(kT0 + 1h), 80000) << "within the song";

    // A start: nothing handed over yet.
    clock.HandedOver(4000, 0, kT0 + 2s);
    EXPECT_EQ(clock.HeardFrame(kT0 + 3s), 4000);
}

TEST(PlayClock, SilentByTheClock)
{
    PlayClock clock(22050, 22050 * 3);
    clock.RunSilently(22050, kT0);
    EXPECT_EQ(clock.SilentFrame(kT0), 22050);
    EXPECT_EQ(clock.SilentFrame(kT0 + 20ms), 22050 + 441);
    EXPECT_EQ(clock.SilentFrame(kT0 + 2s), 22050 * 3) << "never past the end";
    EXPECT_EQ(clock.SilentFrame(kT0 + 1000h), 22050 * 3) << "no overflow";
    EXPECT_EQ(clock.SilentFrame(kT0 - 1s), 22050);
    clock.RunSilently(-100, kT0);
    EXPECT_EQ(clock.SilentFrame(kT0), 0);
    clock.RunSilently(22050 * 9, kT0);
    EXPECT_EQ(clock.SilentFrame(kT0), 22050 * 3);
}

// The output's thread hands over while the window's asks.
TEST(PlayClock, HandoversFromAnotherThread)
{
    PlayClock clock(48000, 48000 * 60);
    std::thread output([&] {
        for (std::int64_t i = 0; i < 10000; ++i)
            clock.HandedOver(i * 1024, 1024, kT0 + i * 1ms);
    });
    std::int64_t last = 0;
    for (int i = 0; i < 10000; ++i) {
        const std::int64_t heard = clock.HeardFrame(kT0 + 1h);
        EXPECT_GE(heard, last) << "handovers go forward";
        EXPECT_EQ(heard % 1024, 0) << "a handover read whole";
        last = heard;
    }
    output.join();
    EXPECT_EQ(clock.HeardFrame(kT0 + 1h), 10000 * 1024);
}

} // namespace
