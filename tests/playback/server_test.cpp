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
#include <limits>
#include <optional>
#include <string>
#include <thread>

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

    // Checks that the sound heard now comes from where the device says the
    // song is, and prints by how much they differ.
    void ExpectHeardAtPosition(PlaybackDevice& device, const char* when)
    {
        // Past the first moments of a new stream, while a fresh server may
        // still be setting up its graph.
        std::this_thread::sleep_for(500ms);
        const Clock::time_point from = Clock::now();
        const std::int32_t shown = device.GetPosition();
        ASSERT_TRUE(WaitUntil([&] { return recording_->Rms(from + 300ms, from + 400ms) > 0; }, 3s))
            << when << ": no sound recorded 300 to 400 ms after reading the position, within 3 s";
        const std::optional<Recording::Onset> onset = recording_->FirstSoundAfter(from);
        ASSERT_TRUE(onset.has_value());
        const std::int64_t expected = static_cast<std::int64_t>(shown) * kRate / 1000
            + static_cast<std::int64_t>(Ms(onset->at - from) * kRate / 1000);
        const std::int64_t heard = WhereInSong(*decoded_, onset->samples, expected);
        const double offsetMs = static_cast<double>(heard - expected) * 1000 / kRate;
        std::printf("%s: heard %+.0f ms from the position the device gives (%d ms, sound %.0f ms later)\n", when,
                    offsetMs, shown, Ms(onset->at - from));
        EXPECT_LE(std::abs(offsetMs), kHeldByTheOutputMs + kMeasuringMarginMs) << when;
    }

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
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    EXPECT_NEAR(device.GetPosition(), killedAt + Ms(Clock::now() - killed), 200) << "the position jumped";
    ASSERT_TRUE(recording_->WaitForSound(restarted, 2s)) << "no sound after the restart";
    ASSERT_TRUE(WaitUntil([&] { return recording_->FirstSoundAfter(restarted)->samples.size() >= kRate / 5 * kChannels; }, 2s));

    // No click: the first millisecond of the returning sound is quieter than
    // any millisecond of the song.
    const std::optional<Recording::Onset> onset = recording_->FirstSoundAfter(restarted);
    ASSERT_TRUE(onset.has_value());
    auto peak = [](const std::int16_t* first, const std::int16_t* last) {
        int p = 0;
        for (; first != last; ++first) {
            p = std::max(p, std::abs(static_cast<int>(*first)));
        }
        return p;
    };
    const std::size_t msSamples = kRate / 1000 * kChannels;
    int quietest = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i + msSamples <= decoded_->samples.size(); i += msSamples) {
        quietest = std::min(quietest, peak(&decoded_->samples[i], &decoded_->samples[i] + msSamples));
    }
    ASSERT_GE(onset->samples.size(), msSamples);
    const int start = peak(onset->samples.data(), onset->samples.data() + msSamples);
    std::printf("peak in the first ms back: %d; of the song's quietest ms: %d\n", start, quietest);
    EXPECT_LT(start, quietest / 2) << "the sound came back with a step";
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
