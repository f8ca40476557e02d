// The device against a real sound server of its own (sound_server.h): a
// private PulseAudio, or PipeWire (through its PulseAudio front, and through
// SDL's own PipeWire driver).
#include "playback/playback_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <SDL.h>

#include "core/log.h"
#include "sound_server.h"
#include "test_support.h"

namespace {

using namespace sound_server;

// The window's 1 Hz timer, for a while: each second it lets the device look
// after its output and asks the state, as the window does.
void Tick(PlaybackDevice& device, std::chrono::milliseconds span)
{
    const Clock::time_point end = Clock::now() + span;
    while (Clock::now() < end) {
        device.CheckOutput();
        (void)device.GetState();
        std::this_thread::sleep_for(std::min<Clock::duration>(1s, end - Clock::now()));
    }
}

class Server : public ::testing::TestWithParam<ServerKind> {
protected:
    static void SetUpTestSuite()
    {
        // What the device notices shows beside the test's own figures.
        SetLogSink([](LogArea, std::string_view message) {
            std::printf("device: %.*s\n", static_cast<int>(message.size()), message.data());
        });
        songDir_ = new ScratchDir;
        song_ = *songDir_ / "tone20.mp3";
        ASSERT_TRUE(MakeToneSong(songDir_->Path(), song_));
        decoded_ = new DecodedSong(DecodeDirectly(song_));
    }
    static void TearDownTestSuite()
    {
        delete decoded_;
        delete songDir_;
    }

    void SetUp() override
    {
        server_.emplace(GetParam(), scratch_);
        const char* tool = GetParam() == ServerKind::PulseAudio ? "command -v pulseaudio"
                                                                : "command -v pipewire && command -v wireplumber "
                                                                  "&& command -v pipewire-pulse && command -v dbus-daemon";
        if (!RunToEnd({"sh", "-c", std::string(tool) + " && command -v parec && command -v pactl"},
                      scratch_ / "tools.log")) {
            GTEST_SKIP() << "the server's programs are not installed";
        }
    }

    void TearDown() override
    {
        recording_.reset();
        server_.reset();
    }

    bool StartServer()
    {
        if (!server_->Start()) {
            std::ifstream log(scratch_ / "server.log");
            std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            ADD_FAILURE() << "the server did not start: " << server_->Failure() << "\n" << text;
            return false;
        }
        recording_ = std::make_unique<Recording>(server_->ToolServer(), scratch_ / "parec.log");
        if (!recording_->WaitForData(3s)) {
            ADD_FAILURE() << "no recording came from parec within 3 s";
            return false;
        }
        return true;
    }

    void KillServer()
    {
        server_->Kill();
        recording_.reset();
    }

    // Starts the server and waits for the device, looking after its output as
    // the window's timer has it do, to find the output again; false when it does not.
    bool StartServerAndFindOutput(PlaybackDevice& device, Clock::time_point& started)
    {
        if (!StartServer())
            return false;
        started = Clock::now();
        const bool found = WaitUntil(
            [&] {
                device.CheckOutput();
                return device.HasOutput();
            },
            3s);
        if (!found)
            ADD_FAILURE() << "the output was not found again";
        else
            std::printf("output found %.0f ms after the server answered\n", Ms(Clock::now() - started));
        return found;
    }

    // The driver SDL plays through: its PulseAudio one, unless that is hidden.
    void ExpectDriver()
    {
        const char* driver = SDL_GetCurrentAudioDriver();
        EXPECT_STREQ(driver != nullptr ? driver : "", GetParam() == ServerKind::PipeWireNative ? "pipewire" : "pulseaudio");
    }

    // Checks that the sound heard comes from where the device says the song
    // is, and prints by how much they differ. Measured on the first stretch
    // after now that was heard whole (one that lost a piece on the way
    // matches no place in the song, and the next is taken), against the
    // position the device gave when it was heard: a server that stalls stops
    // both, and a position carried on by the clock would run ahead.
    void ExpectHeardAtPosition(PlaybackDevice& device, const char* when)
    {
        // Past the first moments of a new stream, while a fresh server may
        // still be setting up its graph.
        std::this_thread::sleep_for(500ms);
        const Clock::time_point from = Clock::now();
        std::vector<std::pair<Clock::time_point, std::int32_t>> readings{{from, device.GetPosition()}};
        constexpr std::int64_t kFrames = 1024;
        Clock::time_point after = from;
        Clock::time_point at;
        std::int32_t shown = 0;
        std::int64_t expected = 0;
        std::int64_t heard = -1;
        double error = 0;
        const bool found = WaitUntil(
            [&] {
                readings.emplace_back(Clock::now(), device.GetPosition());
                const std::optional<Recording::Onset> stretch = recording_->FirstWholeSoundAfter(after, kFrames);
                if (!stretch) {
                    return false;
                }
                at = stretch->at;
                // The last reading at or before the sound, carried on to it.
                const auto reading = std::prev(std::upper_bound(
                    readings.begin(), readings.end(), at, [](Clock::time_point t, const auto& r) { return t < r.first; }));
                shown = reading->second;
                expected = static_cast<std::int64_t>(shown) * kRate / 1000
                    + static_cast<std::int64_t>(Ms(at - reading->first) * kRate / 1000);
                heard = WhereInSong(*decoded_, stretch->samples, expected);
                error = heard >= 0 ? MatchError(*decoded_, stretch->samples, heard, kFrames) : 1;
                after = at + std::chrono::microseconds(kFrames * 1'000'000 / kRate);
                return error < kHeardWholeError;
            },
            3s);
        ASSERT_TRUE(found) << when << ": within 3 s, no " << kFrames
                           << " frames in a row were heard whole (last match error " << error << ")";
        const double offsetMs = static_cast<double>(heard - expected) * 1000 / kRate;
        std::printf("%s: heard %+.0f ms from the position the device gave (%d ms, %.0f ms after the first reading, "
                    "match error %.2f)\n",
                    when, offsetMs, shown, Ms(at - from), error);
        EXPECT_LE(std::abs(offsetMs), kHeldByTheOutputMs + kMeasuringMarginMs) << when;
    }

    // The loudness of the return's first milliseconds, each as a fraction of
    // the song's own there (1: the song at its full level). Found in the song
    // by the sound after the fade-in. Empty when the return was not recorded
    // whole from its first frame to past that sound.
    [[nodiscard]] std::optional<std::vector<double>> LevelsOfReturn(const Recording::Onset& onset,
                                                                    std::int64_t expected, int ms) const
    {
        constexpr std::int64_t kPastFade = kRate * 30 / 1000; // the fade-in is 20 ms
        constexpr std::int64_t kFrames = 1024;
        if (!SoundsThroughout(onset.samples, 0, kPastFade + kFrames)) {
            return std::nullopt;
        }
        const std::vector<std::int16_t> after(onset.samples.begin() + kPastFade * kChannels, onset.samples.end());
        const std::int64_t found = WhereInSong(*decoded_, after, expected + kPastFade);
        if (found < kPastFade || MatchError(*decoded_, after, found, kFrames) >= kHeardWholeError) {
            return std::nullopt;
        }
        const std::int64_t at = (found - kPastFade) * kChannels;
        constexpr std::int64_t kMs = kRate / 1000 * kChannels;
        std::vector<double> levels;
        for (std::int64_t m = 0; m < ms; ++m) {
            double both = 0;
            double song = 0;
            for (std::int64_t i = m * kMs; i < (m + 1) * kMs; ++i) {
                const double s = decoded_->samples[static_cast<std::size_t>(at + i)];
                both += s * onset.samples[static_cast<std::size_t>(i)];
                song += s * s;
            }
            levels.push_back(song > 0 ? both / song : 1);
        }
        return levels;
    }

    // A stretch heard whole matches its place in the song within this.
    static constexpr double kHeardWholeError = 0.3;

    static inline ScratchDir* songDir_ = nullptr;
    static inline fs::path song_;
    static inline DecodedSong* decoded_ = nullptr;
    ScratchDir scratch_;
    std::optional<SoundServer> server_;
    std::unique_ptr<Recording> recording_;
};

TEST_P(Server, PlayPauseAndPlayAgain)
{
    ASSERT_TRUE(StartServer());
    PlaybackDevice device;
    ASSERT_TRUE(device.Open(song_));
    EXPECT_TRUE(device.HasOutput());
    ExpectDriver();

    Clock::time_point clicked = Clock::now();
    ASSERT_TRUE(device.Play(0));
    ASSERT_TRUE(recording_->WaitForSound(clicked, 3s)) << "no sound reached the server";
    std::printf("sound after Play(0): %.0f ms\n", Ms(recording_->FirstSoundAfter(clicked)->at - clicked));
    std::this_thread::sleep_for(700ms);
    EXPECT_GT(recording_->Rms(Clock::now() - 500ms, Clock::now() - 100ms), kSoundRms);
    ExpectHeardAtPosition(device, "playing");

    clicked = Clock::now();
    ASSERT_TRUE(device.Pause());
    const std::int32_t pausedAt = device.GetPosition();
    std::this_thread::sleep_for(1s);
    const std::optional<Clock::time_point> last = recording_->LastSound();
    ASSERT_TRUE(last.has_value());
    const double pauseToSilence = Ms(*last - clicked);
    std::printf("pause_to_silence_ms=%.0f\n", pauseToSilence);
    EXPECT_LE(pauseToSilence, kPauseToSilencePromisedMs + kMeasuringMarginMs) << "still sounding after the pause";
    EXPECT_EQ(recording_->Rms(Clock::now() - 200ms, Clock::now()), 0);
    EXPECT_EQ(device.GetState(), PlaybackState::Paused);
    EXPECT_EQ(device.GetPosition(), pausedAt);

    clicked = Clock::now();
    ASSERT_TRUE(device.Play(-1));
    ASSERT_TRUE(recording_->WaitForSound(clicked, 3s)) << "no sound after Play(-1)";
    std::printf("sound after Play(-1): %.0f ms\n", Ms(recording_->FirstSoundAfter(clicked)->at - clicked));
    ExpectHeardAtPosition(device, "played on after the pause");
    EXPECT_GE(device.GetPosition(), pausedAt);

    ASSERT_TRUE(device.Stop());
    EXPECT_EQ(device.GetPosition(), 0);
    clicked = Clock::now();
    ASSERT_TRUE(device.Play(0));
    ASSERT_TRUE(recording_->WaitForSound(clicked, 3s)) << "no sound after Stop and Play(0)";
}

// A session whose sound server starts after the song: the song plays silently
// by the clock, then sounds on from where it is once the server is there; and
// the next song reaches the server at once.
TEST_P(Server, ServerStartsLate)
{
    PlaybackDevice device;
    ASSERT_TRUE(device.Open(song_));
    EXPECT_FALSE(device.HasOutput());
    const Clock::time_point played = Clock::now();
    ASSERT_TRUE(device.Play(0));
    Tick(device, 2s);
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    EXPECT_NEAR(device.GetPosition(), Ms(Clock::now() - played), 50) << "silent, but in real time";

    Clock::time_point started;
    ASSERT_TRUE(StartServerAndFindOutput(device, started));
    ExpectDriver();
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    EXPECT_NEAR(device.GetPosition(), Ms(Clock::now() - played), 200) << "the position jumped";
    ExpectHeardAtPosition(device, "after the server started");

    // Another song finds the server at once.
    ASSERT_TRUE(device.Open(song_));
    EXPECT_TRUE(device.HasOutput());
}

// A song opened while there is no server, closed, and opened again once the
// server is there, is heard: the silent fallback belongs to one song.
TEST_P(Server, NextSongTriesTheServerAgain)
{
    {
        PlaybackDevice device;
        ASSERT_TRUE(device.Open(song_));
        EXPECT_FALSE(device.HasOutput());
        ASSERT_TRUE(StartServer());
        ASSERT_TRUE(device.Open(song_));
        EXPECT_TRUE(device.HasOutput());
        const Clock::time_point clicked = Clock::now();
        ASSERT_TRUE(device.Play(0));
        EXPECT_TRUE(recording_->WaitForSound(clicked, 3s));
    }
}

// The server killed in the middle of a song and started again: the song goes
// on silently by the clock, and its sound comes back where the label is, faded
// in rather than with a click. Paused, it stays quiet through all of it.
TEST_P(Server, ServerKilledAndRestarted)
{
    ASSERT_TRUE(StartServer());
    PlaybackDevice device;
    ASSERT_TRUE(device.Open(song_));
    const Clock::time_point played = Clock::now();
    ASSERT_TRUE(device.Play(0));
    ASSERT_TRUE(recording_->WaitForSound(played, 3s));
    Tick(device, 1500ms);

    // The return is judged on a recording that holds it whole. A loaded
    // machine's sound path can miss a turn and break it; the server then goes
    // and comes back once more.
    for (int attempt = 1;; ++attempt) {
        // The silent clock takes over from the position the output had reached.
        const Clock::time_point killed = Clock::now();
        const std::int32_t killedAt = device.GetPosition();
        KillServer();
        ASSERT_TRUE(WaitUntil(
            [&] {
                device.CheckOutput();
                return !device.HasOutput();
            },
            1500ms))
            << "the loss was not noticed";
        std::printf("loss noticed %.0f ms after the kill\n", Ms(Clock::now() - killed));
        Tick(device, 2s);
        EXPECT_EQ(device.GetState(), PlaybackState::Playing);
        EXPECT_NEAR(device.GetPosition(), killedAt + Ms(Clock::now() - killed), 200) << "silent, but in real time";

        Clock::time_point restarted;
        ASSERT_TRUE(StartServerAndFindOutput(device, restarted));
        const std::int32_t restartedAt = device.GetPosition();
        EXPECT_EQ(device.GetState(), PlaybackState::Playing);
        EXPECT_NEAR(restartedAt, killedAt + Ms(Clock::now() - killed), 200) << "the position jumped";
        ASSERT_TRUE(recording_->WaitForSound(restarted, 2s)) << "no sound after the restart";
        ASSERT_TRUE(WaitUntil([&] { return recording_->FirstSoundAfter(restarted)->samples.size() >= kRate / 5 * kChannels; }, 2s));

        // No click: the sound swells in. Come back with a step, it is at the
        // song's full level from its second millisecond on (a server's
        // resampler softens only the first); faded in, it is under a tenth of
        // it there. A sound path on a loaded machine can lose the fade's first
        // milliseconds (once 10 of them, which left it at 0.6).
        const std::optional<Recording::Onset> onset = recording_->FirstSoundAfter(restarted);
        ASSERT_TRUE(onset.has_value());
        const std::optional<std::vector<double>> levels = LevelsOfReturn(
            *onset, static_cast<std::int64_t>(restartedAt + Ms(onset->at - restarted)) * kRate / 1000, 8);
        if (!levels) {
            ASSERT_LT(attempt, 2) << "twice the return's recording had a break in its first 53 ms";
            std::printf("the return's recording has a break in its first 53 ms; once more\n");
            continue;
        }
        std::printf("the first ms back, each against the song's level there:");
        for (double level : *levels) {
            std::printf(" %.2f", level);
        }
        std::printf("\n");
        EXPECT_LT((*levels)[1], 0.8) << "the sound came back with a step";
        break;
    }
    ExpectHeardAtPosition(device, "after the restart");

    // Paused through a loss and a return: no sound, the position holds.
    ASSERT_TRUE(device.Pause());
    const std::int32_t pausedAt = device.GetPosition();
    std::this_thread::sleep_for(500ms);
    KillServer();
    Tick(device, 1500ms);
    ASSERT_TRUE(StartServer());
    const Clock::time_point again = Clock::now();
    Tick(device, 2500ms);
    EXPECT_TRUE(device.HasOutput());
    EXPECT_EQ(device.GetState(), PlaybackState::Paused);
    EXPECT_EQ(device.GetPosition(), pausedAt);
    EXPECT_EQ(recording_->Rms(again, Clock::now()), 0) << "a paused song sounded";
    // SDL's PipeWire driver does not see a loss while paused; the device
    // finds out once the output takes no sound, so the timer keeps checking.
    ASSERT_TRUE(device.Play(-1));
    ASSERT_TRUE(WaitUntil(
        [&] {
            device.CheckOutput();
            return recording_->FirstSoundAfter(again).has_value();
        },
        4s));
    ExpectHeardAtPosition(device, "played on after a paused return");
}

INSTANTIATE_TEST_SUITE_P(Servers, Server,
                         ::testing::Values(ServerKind::PulseAudio, ServerKind::PipeWire, ServerKind::PipeWireNative),
                         [](const ::testing::TestParamInfo<ServerKind>& info) {
                             switch (info.param) {
                             case ServerKind::PulseAudio:
                                 return std::string("PulseAudio");
                             case ServerKind::PipeWire:
                                 return std::string("PipeWire");
                             case ServerKind::PipeWireNative:
                                 return std::string("PipeWireNative");
                             }
                             return std::string();
                         });

} // namespace
