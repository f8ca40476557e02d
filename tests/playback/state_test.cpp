// States and positions through an output the test drives: it pulls the sound
// when the test says and the clock moves only when the test moves it, so
// every position is exact.
#include "playback/playback_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "support/test_audio.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

class States : public ::testing::Test {
protected:
    // Plays d through the output: its frames pulled, the clock on by as much.
    void Play(std::chrono::milliseconds d) { audio.Play(clock, d); }

    // Pulls until the song's end has been heard (and the device says so).
    bool PlaysToTheEnd()
    {
        for (int i = 0; i < 1000 && device.GetState() == PlaybackState::Playing; ++i) {
            Play(100ms);
        }
        return device.GetState() == PlaybackState::Stopped;
    }

    TestClock clock;
    std::unique_ptr<TestAudio> ownAudio = std::make_unique<TestAudio>();
    TestAudio& audio = *ownAudio; // the device's from here on
    PlaybackDevice device{clock.Source(), std::move(ownAudio)};
};

TEST_F(States, NothingOpenRefusesEverything)
{
    EXPECT_EQ(device.GetState(), PlaybackState::Unavailable);
    EXPECT_EQ(device.GetPosition(), -1);
    EXPECT_EQ(device.GetLength(), 0);
    EXPECT_FALSE(device.Play(0));
    EXPECT_FALSE(device.Play(-1));
    EXPECT_FALSE(device.Pause());
    EXPECT_FALSE(device.Pause());
    EXPECT_FALSE(device.Stop());
    EXPECT_FALSE(device.Close());
    EXPECT_EQ(device.GetState(), PlaybackState::Unavailable);
}

TEST_F(States, PlayPauseResumeStopClose)
{
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    EXPECT_EQ(device.GetPosition(), 0);

    ASSERT_TRUE(device.Play(0));
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    Play(600ms);
    const std::int32_t offset = device.GetPosition() - 600;
    EXPECT_EQ(offset, 0) << "the position runs with the sound played";

    ASSERT_TRUE(device.Pause());
    EXPECT_EQ(device.GetState(), PlaybackState::Paused);
    const std::int32_t pausedAt = device.GetPosition();
    EXPECT_EQ(pausedAt, 600);
    Play(150ms); // time has to pass for the position to stay put
    EXPECT_EQ(device.GetPosition(), pausedAt);
    EXPECT_EQ(device.GetState(), PlaybackState::Paused);

    ASSERT_TRUE(device.Play(-1));
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    EXPECT_GE(device.GetPosition(), pausedAt);
    EXPECT_EQ(device.GetPosition(), pausedAt);
    Play(200ms);
    EXPECT_EQ(device.GetPosition(), pausedAt + 200) << "resume did not continue from the pause";

    ASSERT_TRUE(device.Pause());
    ASSERT_TRUE(device.Stop());
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    EXPECT_EQ(device.GetPosition(), 0);
    EXPECT_TRUE(device.Stop()) << "stopping a stopped song is fine";

    // On from the rewound position.
    ASSERT_TRUE(device.Play(-1));
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    EXPECT_EQ(device.GetPosition(), 0);

    ASSERT_TRUE(device.Close());
    EXPECT_EQ(device.GetState(), PlaybackState::Unavailable);
    EXPECT_EQ(device.GetPosition(), -1);
    EXPECT_EQ(device.GetLength(), 0);
    EXPECT_FALSE(device.Close());
    EXPECT_FALSE(device.Stop());
}

TEST_F(States, PlayFromAPositionAndToTheEnd)
{
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    const std::int32_t length = device.GetLength();
    ASSERT_TRUE(device.Play(length - 400));
    EXPECT_GE(device.GetPosition(), length - 400);
    EXPECT_EQ(device.GetPosition(), length - 400);
    Play(400ms);
    EXPECT_EQ(device.GetPosition(), length);
    EXPECT_EQ(device.GetState(), PlaybackState::Playing) << "the end is not heard before the next pull finds it";
    ASSERT_TRUE(PlaysToTheEnd());
    EXPECT_EQ(device.GetPosition(), length);

    // On from the end ends at once; a position past the end is the end.
    ASSERT_TRUE(device.Play(-1));
    ASSERT_TRUE(PlaysToTheEnd());
    EXPECT_EQ(device.GetPosition(), length);
    ASSERT_TRUE(device.Play(length + 60000));
    ASSERT_TRUE(PlaysToTheEnd());
    EXPECT_EQ(device.GetPosition(), length);
    EXPECT_FALSE(device.Play(-2));

    // Seeking while playing moves the position there.
    ASSERT_TRUE(device.Play(1000));
    ASSERT_TRUE(device.Play(2500));
    EXPECT_GE(device.GetPosition(), 2500);
    EXPECT_EQ(device.GetPosition(), 2500);
    Play(100ms);
    EXPECT_EQ(device.GetPosition(), 2600);

    // Pausing an ended song is refused; Stop rewinds it.
    ASSERT_TRUE(PlaysToTheEnd());
    EXPECT_FALSE(device.Pause());
    EXPECT_FALSE(device.Pause());
    ASSERT_TRUE(device.Stop());
    EXPECT_EQ(device.GetPosition(), 0);
}

TEST_F(States, ShortTruncatedSongEndsToo)
{
    ASSERT_TRUE(device.Open(SongPath("truncated.mp3")));
    ASSERT_TRUE(device.Play(0));
    ASSERT_TRUE(PlaysToTheEnd());
    EXPECT_EQ(device.GetPosition(), device.GetLength());
}

TEST_F(States, PauseTogglesOnEveryCall)
{
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    // Refused while stopped, but the toggle flips: the next call resumes,
    // which is refused too as nothing is paused.
    EXPECT_FALSE(device.Pause());
    EXPECT_FALSE(device.Pause());
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);

    ASSERT_TRUE(device.Play(0));
    EXPECT_TRUE(device.Pause());
    EXPECT_EQ(device.GetState(), PlaybackState::Paused);
    EXPECT_TRUE(device.Pause());
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);

    // Play clears the toggle, so the Pause after it pauses again.
    EXPECT_TRUE(device.Pause());
    ASSERT_TRUE(device.Play(-1));
    EXPECT_TRUE(device.Pause());
    EXPECT_EQ(device.GetState(), PlaybackState::Paused);

    // Stop leaves the toggle set: the next Pause is a refused resume.
    ASSERT_TRUE(device.Stop());
    EXPECT_FALSE(device.Pause());
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
}

TEST_F(States, OpenWhilePlayingStartsTheNewSongStopped)
{
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    ASSERT_TRUE(device.Play(0));
    Play(100ms);
    ASSERT_TRUE(device.Open(SongPath("mono8k.mp3")));
    EXPECT_TRUE(device.HasOutput());
    EXPECT_EQ(audio.closes, 1) << "the last song's output went";
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    EXPECT_EQ(device.GetPosition(), 0);
    EXPECT_EQ(device.GetLength(), 2000);
    EXPECT_TRUE(audio.Current()->Paused()) << "nothing sounds before Play";
}

// The position runs with the clock, per stream format: between two pulls it
// moves on by the time since the last, never past what that pull took.
TEST_F(States, PositionFollowsTheClock)
{
    for (const char* name : {"cbr128.mp3", "rate48k.mp3", "mono22k.mp3", "mono8k.mp3"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(device.Open(SongPath(name)));
        ASSERT_TRUE(device.Play(0));
        const PlayClock::Clock::time_point started = clock.Now();
        const auto elapsedMs = [&] {
            return static_cast<std::int32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now() - started).count());
        };
        while (elapsedMs() < 1500) {
            // A pull of 40 ms, then the clock on by half of it at a time.
            const auto pulled = audio.Current()->Pull(audio.Current()->Format().rate * 40 / 1000);
            for (int half = 0; half < 2; ++half) {
                clock.Advance(20ms);
                EXPECT_EQ(device.GetPosition(), elapsedMs());
            }
        }
        // A pull that comes late: the position waits at what the output took.
        clock.Advance(500ms);
        EXPECT_EQ(device.GetPosition(), 1520);
    }
}

} // namespace
