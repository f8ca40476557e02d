// The Windows build's sound, heard: the playback device as a Windows program
// (sound_player.cpp) under Wine, playing through Wine's own audio driver
// (WASAPI inside the program) into a PulseAudio server of the test's own,
// whose null sink parec records (tests/playback/sound_server.h). Checked as
// the Linux server tests check the device: the song starts on time and its
// content matches the Linux decode; a pause is silent within 200 ms; the
// server killed and started again gives the sound back within 3 s.
//
// This side runs on Linux, built by the Linux build; the Windows build's
// tests start it with the player and the script that runs Windows programs:
//   ZEMBROT_WINE_RUN=wine-run.sh ZEMBROT_SOUND_PLAYER=player.exe zembrot_wine_sound_test
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "sound_server.h"
#include "test_support.h"

namespace {

using namespace sound_server;

// From the window's timer noticing the loss (once a second), a retry once a
// second, and the new stream's start.
constexpr auto kSoundBackWithin = 3s;

// The player under Wine: commands go into a file it reads, answers come back
// on its standard output.
class WinePlayer {
public:
    struct Answer {
        std::int32_t position = -1;
        int state = 0;
        bool output = false;
        std::string driver;
        Clock::time_point sent; // when the command was written
    };

    WinePlayer(const std::string& wineRun, const std::string& player, const fs::path& dir)
        : commands_(dir / "commands.txt")
    {
        std::ofstream(commands_).flush();
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe");
        }
        wine_ = std::make_unique<Child>(std::vector<std::string>{wineRun, player, "Z:" + commands_.string()},
                                        dir / "player.log", fds[1]);
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] { Read(); });
    }
    ~WinePlayer()
    {
        Send("quit");
        WaitForLine(number_, 5s);
        wine_.reset();
        reader_.join();
        close(fd_);
    }
    WinePlayer(const WinePlayer&) = delete;
    WinePlayer& operator=(const WinePlayer&) = delete;

    // The device's answer to command; nothing when it gives none within deadline.
    std::optional<Answer> Ask(const std::string& command, std::chrono::milliseconds deadline = 5s)
    {
        const Clock::time_point sent = Send(command);
        const std::optional<std::string> line = WaitForLine(number_, deadline);
        if (!line) {
            return std::nullopt;
        }
        Answer answer;
        answer.sent = sent;
        char driver[64] = "";
        int output = 0;
        if (std::sscanf(line->c_str(), "%*d pos=%d state=%d output=%d driver=%63s", &answer.position, &answer.state,
                        &output, driver)
            != 4) {
            return std::nullopt;
        }
        answer.output = output != 0;
        answer.driver = driver;
        return answer;
    }

    [[nodiscard]] std::string Said() const
    {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const std::string& line : lines_) {
            all += line + "\n";
        }
        return all;
    }

private:
    Clock::time_point Send(const std::string& command)
    {
        ++number_;
        const Clock::time_point sent = Clock::now();
        std::ofstream(commands_, std::ios::app) << command << "\n";
        return sent;
    }

    std::optional<std::string> WaitForLine(int number, std::chrono::milliseconds deadline)
    {
        const std::string prefix = std::to_string(number) + " ";
        std::optional<std::string> found;
        WaitUntil(
            [&] {
                std::lock_guard lock(mutex_);
                for (const std::string& line : lines_) {
                    if (line.rfind(prefix, 0) == 0) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            deadline);
        return found;
    }

    void Read()
    {
        std::string partial;
        char buffer[512];
        for (;;) {
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                return;
            }
            partial.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
                std::string line = partial.substr(0, end);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
        }
    }

    fs::path commands_;
    int number_ = 0;
    std::unique_ptr<Child> wine_;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class WineSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* wineRun = std::getenv("ZEMBROT_WINE_RUN");
        const char* player = std::getenv("ZEMBROT_SOUND_PLAYER");
        ASSERT_TRUE(wineRun != nullptr && player != nullptr)
            << "ZEMBROT_WINE_RUN and ZEMBROT_SOUND_PLAYER name the player";
        if (!RunToEnd({"sh", "-c", "command -v pulseaudio && command -v parec && command -v pactl && command -v sox "
                                   "&& command -v lame"},
                      scratch_ / "tools.log")) {
            GTEST_SKIP() << "PulseAudio's programs, sox or lame are not installed";
        }
        song_ = scratch_ / "tone20.mp3";
        ASSERT_TRUE(MakeToneSong(scratch_.Path(), song_));
        decoded_ = DecodeDirectly(song_);
        server_.emplace(ServerKind::PulseAudio, scratch_);
        ASSERT_TRUE(StartServer());
        // What Wine's PulseAudio driver connects to.
        setenv("PULSE_SERVER", ("unix:" + (scratch_ / "run" / "pulse" / "native").string()).c_str(), 1);
        player_ = std::make_unique<WinePlayer>(wineRun, player, scratch_.Path());
    }

    void TearDown() override
    {
        if (HasFailure() && player_) {
            std::printf("the player said:\n%s", player_->Said().c_str());
        }
        player_.reset();
        recording_.reset();
        server_.reset();
    }

    bool StartServer()
    {
        if (!server_->Start()) {
            ADD_FAILURE() << "the server did not start: " << server_->Failure();
            return false;
        }
        recording_ = std::make_unique<Recording>(server_->ToolServer(), scratch_ / "parec.log");
        if (!recording_->WaitForData(3s)) {
            ADD_FAILURE() << "no recording came from parec within 3 s";
            return false;
        }
        return true;
    }

    WinePlayer::Answer Ask(const std::string& command, std::chrono::milliseconds deadline = 5s)
    {
        std::optional<WinePlayer::Answer> answer = player_->Ask(command, deadline);
        if (!answer) {
            ADD_FAILURE() << "no answer to \"" << command << "\" within " << deadline.count() << " ms";
            return {};
        }
        return *answer;
    }

    // The sound heard now comes from where the device says the song is, and
    // is the song's own sound.
    void ExpectHeardAtPosition(const char* when)
    {
        std::this_thread::sleep_for(500ms);
        const WinePlayer::Answer state = Ask("state");
        const Clock::time_point from = state.sent;
        ASSERT_TRUE(WaitUntil([&] { return recording_->Rms(from + 300ms, from + 400ms) > 0; }, 3s))
            << when << ": no sound recorded 300 to 400 ms after reading the position, within 3 s";
        const std::optional<Recording::Onset> onset = recording_->FirstSoundAfter(from);
        ASSERT_TRUE(onset.has_value());
        const std::int64_t expected = static_cast<std::int64_t>(state.position) * kRate / 1000
            + static_cast<std::int64_t>(Ms(onset->at - from) * kRate / 1000);
        const std::int64_t heard = WhereInSong(decoded_, onset->samples, expected);
        const double offsetMs = static_cast<double>(heard - expected) * 1000 / kRate;
        std::printf("%s: heard %+.0f ms from the position the device gives (%d ms, sound %.0f ms later)\n", when,
                    offsetMs, state.position, Ms(onset->at - from));
        EXPECT_LE(std::abs(offsetMs), kHeldByTheOutputMs + kMeasuringMarginMs) << when;
        ExpectSameSound(onset->samples, heard, when);
    }

    // How far samples heard differ from the decode's from frame on, as a
    // fraction of the song's signal there: 0 for the same sound (Wine hands
    // the server 32-bit floats, which hold 16-bit samples exactly).
    [[nodiscard]] double Difference(const std::int16_t* heard, std::size_t count, std::int64_t frame) const
    {
        double error = 0;
        double signal = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const double want = decoded_.samples[static_cast<std::size_t>(frame * kChannels) + i];
            error += (heard[i] - want) * (heard[i] - want);
            signal += want * want;
        }
        return std::sqrt(error / std::max(signal, 1.0));
    }

    // The sound heard is the song's own, sample for sample: each stretch of
    // 256 frames that sounds throughout is the decode's somewhere near frame.
    // Under load, Wine's stream has dropouts (silence of a few ms, after which
    // the song goes on): the stretches they touch are left out.
    void ExpectSameSound(const std::vector<std::int16_t>& heard, std::int64_t frame, const char* when)
    {
        constexpr std::size_t kStretch = 256 * kChannels;
        int sounding = 0;
        int stretches = 0;
        for (std::size_t at = 0; at + kStretch <= heard.size(); at += kStretch, ++stretches) {
            const std::vector<std::int16_t> part(heard.begin() + static_cast<std::ptrdiff_t>(at),
                                                 heard.begin() + static_cast<std::ptrdiff_t>(at + kStretch));
            int zeros = 0;
            bool dropout = false;
            for (std::size_t i = 0; i < kStretch && !dropout; i += kChannels) {
                zeros = part[i] == 0 && part[i + 1] == 0 ? zeros + 1 : 0;
                dropout = zeros >= 8;
            }
            if (dropout) {
                continue;
            }
            ++sounding;
            const std::int64_t found = WhereInSong(decoded_, part, frame + static_cast<std::int64_t>(at / kChannels));
            const double difference = Difference(part.data(), kStretch, found);
            EXPECT_LT(difference, 0.01) << when << ": the sound heard " << at / kChannels
                                        << " frames after the onset is not the song's";
        }
        std::printf("%s: %d of %d stretches of 256 frames sound throughout, each compared with the song\n", when,
                    sounding, stretches);
        EXPECT_GT(sounding, 0) << when << ": nothing but dropouts";
    }

    ScratchDir scratch_;
    fs::path song_;
    DecodedSong decoded_;
    std::optional<SoundServer> server_;
    std::unique_ptr<Recording> recording_;
    std::unique_ptr<WinePlayer> player_;
};

TEST_F(WineSound, PlaysPausesAndComesBackAfterTheServer)
{
    // Heard through Wine's own driver, from the song's first sound on.
    const WinePlayer::Answer opened = Ask("open Z:" + song_.string(), 20s);
    ASSERT_TRUE(opened.output) << "no output through Wine";
    EXPECT_EQ(opened.driver, "wasapi");
    const Clock::time_point played = Ask("play 0").sent;
    ASSERT_TRUE(recording_->WaitForSound(played, 3s)) << "no sound reached the server";
    std::this_thread::sleep_for(300ms);
    const std::optional<Recording::Onset> start = recording_->FirstSoundAfter(played);
    ASSERT_TRUE(start.has_value());
    std::printf("sound after Play(0): %.0f ms\n", Ms(start->at - played));
    std::int64_t firstSound = 0;
    while (decoded_.samples[static_cast<std::size_t>(firstSound * kChannels)] == 0
           && decoded_.samples[static_cast<std::size_t>(firstSound * kChannels + 1)] == 0) {
        ++firstSound;
    }
    // From the song's first sound: its first 5 ms, but for a moment that
    // Wine's stream may lose as it starts.
    const std::vector<std::int16_t> first(start->samples.begin(), start->samples.begin() + 256 * kChannels);
    const std::int64_t startedAt = WhereInSong(decoded_, first, firstSound);
    std::printf("the first sound heard is the song's from frame %lld (its first sound: frame %lld)\n",
                static_cast<long long>(startedAt), static_cast<long long>(firstSound));
    EXPECT_GE(startedAt, firstSound) << "the song did not start at its start";
    EXPECT_LE(startedAt - firstSound, kRate / 100) << "the song's first 10 ms were not heard";
    EXPECT_LT(Difference(first.data(), first.size(), startedAt), 0.01) << "the song did not start at its start";
    EXPECT_LE(Ms(start->at - played), kHeldByTheOutputMs + kMeasuringMarginMs) << "late";
    ExpectHeardAtPosition("playing");

    // A pause is silent within 200 ms.
    const WinePlayer::Answer paused = Ask("pause");
    std::this_thread::sleep_for(1s);
    const std::optional<Clock::time_point> last = recording_->LastSound();
    ASSERT_TRUE(last.has_value());
    const double pauseToSilence = Ms(*last - paused.sent);
    std::printf("pause_to_silence_ms=%.0f\n", pauseToSilence);
    EXPECT_LE(pauseToSilence, kPauseToSilencePromisedMs + kMeasuringMarginMs) << "still sounding after the pause";
    EXPECT_EQ(recording_->Rms(Clock::now() - 200ms, Clock::now()), 0);
    EXPECT_EQ(paused.state, 3) << "not paused";
    EXPECT_EQ(Ask("state").position, paused.position) << "the position moved while paused";

    const Clock::time_point resumed = Ask("play -1").sent;
    ASSERT_TRUE(recording_->WaitForSound(resumed, 3s)) << "no sound after Play(-1)";
    ExpectHeardAtPosition("played on after the pause");

    // The server killed and started again: the song goes on silently, and
    // its sound comes back.
    const Clock::time_point killed = Clock::now();
    server_->Kill();
    recording_.reset();
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::this_thread::sleep_for(50ms);
            return !Ask("state").output;
        },
        2500ms))
        << "the loss was not noticed";
    std::printf("loss noticed %.0f ms after the kill\n", Ms(Clock::now() - killed));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Ask("state").state, 1) << "the song stopped with the server";
    // From the server's start: the recording begins once the server is
    // ready, so a sound that came back before that counts from then.
    const Clock::time_point restarted = Clock::now();
    ASSERT_TRUE(StartServer());
    const double readyMs = Ms(Clock::now() - restarted);
    const bool back = recording_->WaitForSound(restarted, kSoundBackWithin);
    const WinePlayer::Answer after = Ask("state");
    ASSERT_TRUE(back) << "no sound within 3 s of the server's start; the device "
                      << (after.output ? "has an output again" : "has no output");
    std::printf("server ready and recorded %.0f ms after its start; sound back at most %.0f ms after its start\n",
                readyMs, Ms(recording_->FirstSoundAfter(restarted)->at - restarted));
    EXPECT_EQ(after.state, 1) << "not playing";
    ExpectHeardAtPosition("after the restart");
}

} // namespace
