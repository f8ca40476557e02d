// The device and its output: questions that change nothing, the step that
// looks after the output, a lost or stalled output and the sound's return,
// through an output the test drives and a clock it moves. Every position,
// every try and every sample is exact.
#include "playback/playback_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/test_audio.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using Attempt = AudioOutputs::Attempt;

// cbr128.mp3: 44.1 kHz stereo, 4 s; pulls of 4096 frames.
constexpr long kRate = 44100;
constexpr int kChannels = 2;
// A second beyond two pulls of 4096 frames (185 ms, truncated).
constexpr auto kStallLimit = 1185ms;
constexpr std::int64_t kFadeFrames = kRate * 20 / 1000;

class Output : public ::testing::Test {
protected:
    void SetUp() override
    {
        song_ = DecodeDirectly(SongPath("cbr128.mp3"));
        ASSERT_EQ(song_.rate, kRate);
        ASSERT_EQ(song_.channels, kChannels);
    }

    // Plays d in pulls of 100 ms, as a sound card would, the clock moving on with them.
    std::vector<std::int16_t> Play(std::chrono::milliseconds d)
    {
        std::vector<std::int16_t> all;
        for (auto left = d; left > 0ms; left -= 100ms) {
            const auto part = audio.Play(clock, std::min<std::chrono::milliseconds>(left, 100ms));
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    // The song's own samples of count frames from frame on, swelling in over
    // the first 20 ms when fading.
    [[nodiscard]] std::vector<std::int16_t> SongFrom(std::int64_t frame, std::int64_t count, bool fading) const
    {
        std::vector<std::int16_t> expected(song_.samples.begin() + frame * kChannels,
                                           song_.samples.begin() + (frame + count) * kChannels);
        for (std::int64_t i = 0; fading && i < kFadeFrames && i < count; ++i) {
            for (int c = 0; c < kChannels; ++c) {
                std::int16_t& sample = expected[static_cast<std::size_t>(i * kChannels + c)];
                sample = static_cast<std::int16_t>(sample * i / kFadeFrames);
            }
        }
        return expected;
    }

    TestClock clock;
    std::unique_ptr<TestAudio> ownAudio = std::make_unique<TestAudio>();
    TestAudio& audio = *ownAudio; // the device's from here on
    PlaybackDevice device{clock.Source(), std::move(ownAudio)};
    DecodedSong song_;
};

TEST_F(Output, QuestionsChangeNothing)
{
    device.CheckOutput(); // nothing open: nothing to do
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    EXPECT_EQ(audio.attempts, std::vector{Attempt::Full});
    ASSERT_TRUE(device.Play(0));
    Play(300ms);
    audio.LoseOutput();
    audio.available = false;
    clock.Advance(5s);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(device.GetState(), PlaybackState::Playing);
        EXPECT_EQ(device.GetPosition(), 300) << "what the output took, and no more";
        EXPECT_EQ(device.GetLength(), 4000);
        EXPECT_TRUE(device.HasOutput());
        EXPECT_FALSE(device.HoldsFile(SongPath("vbr.mp3")));
    }
    EXPECT_EQ(audio.closes, 0) << "no question closes the output";
    EXPECT_EQ(audio.tries, 1) << "no question looks for another";

    // The step acts: the loss noticed, the output closed, one try.
    device.CheckOutput();
    EXPECT_FALSE(device.HasOutput());
    EXPECT_EQ(audio.closes, 1);
    EXPECT_EQ(audio.attempts, (std::vector{Attempt::Full, Attempt::Quick}));
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
}

// SDL goes on pulling at the output's pace after a loss it reports: the song
// goes on silently from where the listener was, looks for an output at once
// and then once a second, and sounds on from where the clock has it, swelling in.
TEST_F(Output, LostOutputGoesOnSilentlyAndTheSoundComesBackFadingIn)
{
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    ASSERT_TRUE(device.Play(0));
    Play(1000ms);
    audio.LoseOutput();
    audio.available = false;
    Play(200ms); // before the next tick of the window's timer
    EXPECT_EQ(device.GetPosition(), 1200);

    device.CheckOutput();
    EXPECT_FALSE(device.HasOutput());
    EXPECT_EQ(audio.tries, 2) << "another output may answer at once";
    EXPECT_EQ(device.GetPosition(), 1200);
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);

    // Silent, by the clock; a try once a second.
    clock.Advance(990ms);
    device.CheckOutput();
    EXPECT_EQ(device.GetPosition(), 2190);
    EXPECT_EQ(audio.tries, 2);
    clock.Advance(10ms);
    device.CheckOutput();
    EXPECT_EQ(audio.tries, 3);
    EXPECT_EQ(audio.attempts.back(), Attempt::Quick);

    // The output is back: the song sounds on from the clock's position, fading in.
    audio.available = true;
    clock.Advance(1s);
    EXPECT_EQ(device.GetPosition(), 3200);
    device.CheckOutput();
    ASSERT_TRUE(device.HasOutput());
    EXPECT_EQ(audio.tries, 4);
    EXPECT_FALSE(audio.Current()->Paused());
    EXPECT_EQ(device.GetPosition(), 3200);
    const std::vector<std::int16_t> heard = Play(100ms);
    EXPECT_EQ(heard, SongFrom(kRate * 3200 / 1000, kRate / 10, true));
    EXPECT_EQ(device.GetPosition(), 3300);
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
}

// Where outputs report no loss (SDL's PipeWire driver), an output that takes
// no sound for a second beyond its two pulls while the song plays has gone.
TEST_F(Output, StalledOutputIsNoticedAfterASecondBeyondTwoPulls)
{
    audio.reportsLoss = false;
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    ASSERT_TRUE(device.Play(0));
    Play(1000ms); // the last pull came at 900 ms
    audio.available = false;

    clock.Advance(kStallLimit - 100ms);
    device.CheckOutput();
    EXPECT_TRUE(device.HasOutput()) << "late, but not yet gone";
    EXPECT_EQ(device.GetPosition(), 1000) << "no further than the output took";

    clock.Advance(5ms);
    device.CheckOutput();
    EXPECT_FALSE(device.HasOutput());
    // The song went on meanwhile: it is where the clock has it since the last pull.
    EXPECT_EQ(device.GetPosition(), 900 + 1190);
    clock.Advance(100ms);
    EXPECT_EQ(device.GetPosition(), 900 + 1290);
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
}

TEST_F(Output, NoStallWhileNoSoundIsDue)
{
    audio.reportsLoss = false;
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    clock.Advance(10s);
    device.CheckOutput();
    EXPECT_TRUE(device.HasOutput()) << "stopped";
    ASSERT_TRUE(device.Play(0));
    Play(500ms);
    ASSERT_TRUE(device.Pause());
    clock.Advance(10s);
    device.CheckOutput();
    EXPECT_TRUE(device.HasOutput()) << "paused";
    EXPECT_EQ(device.GetPosition(), 500);
}

// Paused through a loss and a return: the position holds, the new output
// stays paused, and the song plays on from the pause without a fade.
TEST_F(Output, PausedThroughALossAndAReturn)
{
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    ASSERT_TRUE(device.Play(0));
    Play(500ms);
    ASSERT_TRUE(device.Pause());
    audio.LoseOutput();
    audio.available = false;
    device.CheckOutput();
    EXPECT_FALSE(device.HasOutput());
    clock.Advance(3s);
    device.CheckOutput();
    EXPECT_EQ(device.GetPosition(), 500);

    audio.available = true;
    clock.Advance(1s);
    device.CheckOutput();
    ASSERT_TRUE(device.HasOutput());
    EXPECT_TRUE(audio.Current()->Paused());
    EXPECT_EQ(device.GetState(), PlaybackState::Paused);
    EXPECT_EQ(device.GetPosition(), 500);
    EXPECT_EQ(Play(100ms), std::vector<std::int16_t>(kRate / 10 * kChannels)) << "a paused song sounded";

    ASSERT_TRUE(device.Play(-1));
    EXPECT_EQ(Play(100ms), SongFrom(kRate / 2, kRate / 10, false));
    EXPECT_EQ(device.GetPosition(), 600);
}

// A song that finds no output when it opens plays silently, and looks for one a
// second later, then once a second.
TEST_F(Output, NoOutputAtFirstThenOneASecondLater)
{
    audio.available = false;
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    EXPECT_FALSE(device.HasOutput());
    ASSERT_TRUE(device.Play(0));
    device.CheckOutput();
    clock.Advance(999ms);
    device.CheckOutput();
    EXPECT_EQ(audio.attempts, std::vector{Attempt::Full});
    clock.Advance(1ms);
    device.CheckOutput();
    EXPECT_EQ(audio.attempts, (std::vector{Attempt::Full, Attempt::Quick}));

    audio.available = true;
    clock.Advance(1s);
    device.CheckOutput();
    ASSERT_TRUE(device.HasOutput());
    EXPECT_EQ(device.GetPosition(), 2000);
    EXPECT_EQ(Play(100ms), SongFrom(kRate * 2, kRate / 10, true));
    EXPECT_EQ(device.GetPosition(), 2100);
}

// Once the end has been heard the device says Stopped, and the step pauses
// the output, which until then only pulls silence.
TEST_F(Output, TheStepPausesAnOutputPastTheEnd)
{
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    ASSERT_TRUE(device.Play(3900));
    Play(200ms);
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    EXPECT_EQ(device.GetPosition(), 4000);
    EXPECT_FALSE(audio.Current()->Paused());
    device.CheckOutput();
    EXPECT_TRUE(audio.Current()->Paused());
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    EXPECT_EQ(device.GetPosition(), 4000);
    // Play starts the song over from the start.
    ASSERT_TRUE(device.Play(0));
    EXPECT_FALSE(audio.Current()->Paused());
    EXPECT_EQ(Play(100ms), SongFrom(0, kRate / 10, false));
}

} // namespace
