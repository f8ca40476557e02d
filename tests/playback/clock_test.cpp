// States and positions of a song that plays without an output (none answers),
// by a clock the test moves itself: every position is exact, nothing waits on
// the wall clock.
#include "playback/playback_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "support/test_audio.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using Clock = PlaybackDevice::Clock;

// Opens a song on a device whose audio reports no output, with a TestClock as its time source, so
// positions change only when the test calls Advance.
class Silent : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This is set before Open, so Open finds no output and HasOutput must be false.
        audio.available = false;
        ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
        ASSERT_FALSE(device.HasOutput());
        length = device.GetLength();
    }

    void Advance(Clock::duration d) { clock.Advance(d); }

    TestClock clock;
    // Members initialize in declaration order, so ownAudio exists before audio binds to it and
    // before device takes ownership by move; audio still refers to the same object afterwards.
    std::unique_ptr<TestAudio> ownAudio = std::make_unique<TestAudio>();
    TestAudio& audio = *ownAudio; // the device's from here on
    PlaybackDevice device{clock.Source(), std::move(ownAudio)};
    // The length in milliseconds, the unit of every position here: 600ms of clock gives position
    // 600.
    std::int32_t length = 0;
};

TEST_F(Silent, PlayPauseResumeStop)
{
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    ASSERT_TRUE(device.Play(0));
    EXPECT_EQ(device.GetPosition(), 0);
    Advance(600ms);
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    EXPECT_EQ(device.GetPosition(), 600);

    ASSERT_TRUE(device.Pause());
    EXPECT_EQ(device.GetState(), PlaybackState::Paused);
    Advance(5s);
    EXPECT_EQ(device.GetPosition(), 600);

    // Play(-1) resumes from the current position instead of seeking.
    ASSERT_TRUE(device.Play(-1));
    EXPECT_EQ(device.GetPosition(), 600);
    Advance(250ms);
    EXPECT_EQ(device.GetPosition(), 850);

    ASSERT_TRUE(device.Stop());
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    // Stop resets the position to 0, and it stays there while the clock moves.
    EXPECT_EQ(device.GetPosition(), 0);
    Advance(1s);
    EXPECT_EQ(device.GetPosition(), 0);
    ASSERT_TRUE(device.Play(-1));
    Advance(100ms);
    EXPECT_EQ(device.GetPosition(), 100);
    EXPECT_FALSE(device.HasOutput());
}

TEST_F(Silent, SeeksAndTheEnd)
{
    ASSERT_TRUE(device.Play(1000));
    ASSERT_TRUE(device.Play(2500));
    EXPECT_EQ(device.GetPosition(), 2500);

    // Starting 400 ms before the end, the position is length - 10 after 390 ms, and after 10 ms
    // more playback stops exactly at length.
    ASSERT_TRUE(device.Play(length - 400));
    Advance(390ms);
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    EXPECT_EQ(device.GetPosition(), length - 10);
    Advance(10ms);
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    EXPECT_EQ(device.GetPosition(), length);
    Advance(1s);
    EXPECT_EQ(device.GetPosition(), length);

    // On from the end ends at once; a position past the end is the end.
    ASSERT_TRUE(device.Play(-1));
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    ASSERT_TRUE(device.Play(length + 60000));
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    EXPECT_EQ(device.GetPosition(), length);
    // Pause fails while stopped, and repeating the call gives the same result.
    EXPECT_FALSE(device.Pause());
    EXPECT_FALSE(device.Pause());

    // Hours later, no overflow.
    ASSERT_TRUE(device.Play(0));
    // After 1000 hours the position is still clamped to length.
    Advance(1000h);
    EXPECT_EQ(device.GetPosition(), length);
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
}

TEST_F(Silent, PauseTogglesAndTheNextSongStartsStopped)
{
    ASSERT_TRUE(device.Play(0));
    Advance(300ms);
    EXPECT_TRUE(device.Pause());
    // A second Pause resumes, so 300 ms plus 200 ms gives 500.
    EXPECT_TRUE(device.Pause()); // resumes
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    Advance(200ms);
    EXPECT_EQ(device.GetPosition(), 500);

    // Opening another song resets the state to Stopped at position 0.
    ASSERT_TRUE(device.Open(SongPath("mono8k.mp3")));
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    EXPECT_EQ(device.GetPosition(), 0);
    EXPECT_EQ(device.GetLength(), 2000);
    ASSERT_TRUE(device.Play(0));
    Advance(1999ms);
    EXPECT_EQ(device.GetPosition(), 1999);
    Advance(1ms);
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    ASSERT_TRUE(device.Close());
    // After Close the device is Unavailable and reports position -1.
    EXPECT_EQ(device.GetState(), PlaybackState::Unavailable);
    EXPECT_EQ(device.GetPosition(), -1);
}

} // namespace
