// The song handlers without a window: what they write into the window's boxes
// and labels, what they ask of the device, and the end after a bad song.
#include "playback/playback_device.h"
#include "playback/song_handlers.h"
#include "support/fake_window.h"
#include "support/test_audio.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace {

// Paths reach the window as UTF-16 because its boxes and labels hold std::u16string, so each test
// compares against this form.
std::u16string SongText(const std::string& name)
{
    return SongPath(name).u16string();
}

// Each text the handlers write lands in a plain field that a test can read or preset. The starting
// values are the labels' own, so a test can check that nothing was written.
class FakeSongWindow final : public SongWindow {
public:
    std::u16string songPath;
    std::u16string totalTime = u"歌曲总时间:0秒";
    std::u16string position = u"当前:";
    // Answers are taken from its queue in order, with std::nullopt standing for a cancelled
    // dialog, and each mode it is opened in is recorded.
    ScriptedFileDialog dialog;
    ThreadWork work;
    std::vector<SeenMessage> messages;

    std::u16string SongPathText() const override { return songPath; }
    void SetSongPathText(std::u16string_view text) override { songPath = text; }
    void SetTotalTimeText(std::u16string_view text) override { totalTime = text; }
    void SetPositionText(std::u16string_view text) override { position = text; }
    FileDialog& SongFileDialog() override { return dialog; }
    void ShowMessage(const Message& message) override { messages.push_back(Seen(message)); }
    LongWork& Work() override { return work; }
};

class SongHandlersTest : public testing::Test {
protected:
    // The answer is queued before the click because the handler opens the dialog during the click
    // and takes its answer at once.
    void Choose(const std::u16string& path)
    {
        window.dialog.answers.push_back(path);
        handlers.OnSelectSongClick();
    }

    FakeSongWindow window;
    TestClock clock;
    // Members initialise in declaration order. The reference on the next line is bound before the
    // unique_ptr is moved into the device, and it stays valid because the device then owns the
    // object. handlers comes last because it takes window and device by reference.
    std::unique_ptr<TestAudio> ownAudio = std::make_unique<TestAudio>();
    TestAudio& audio = *ownAudio; // the device's from here on
    PlaybackDevice device{clock.Source(), std::move(ownAudio)};
    std::vector<int> ends;
    // The end callback records each exit code instead of ending the process, so a test can check
    // that exactly one end came and what its code was.
    SongHandlers handlers{window, device, [this](int code) { ends.push_back(code); }};
};

TEST_F(SongHandlersTest, NothingLoadedLeavesEverythingAsItWas)
{
    handlers.OnPlayClick();
    handlers.OnPauseClick();
    handlers.OnStopClick();
    handlers.OnPositionTimer();
    EXPECT_EQ(device.GetState(), PlaybackState::Unavailable);
    EXPECT_EQ(window.position, u"当前:");
    EXPECT_EQ(window.totalTime, u"歌曲总时间:0秒");
    EXPECT_TRUE(window.messages.empty());
}

TEST_F(SongHandlersTest, ChosenSongShowsPathAndLengthAndPlays)
{
    const std::u16string song = SongText("歌曲 测试.mp3");
    Choose(song);
    EXPECT_EQ(window.dialog.modesShown, std::vector{FileDialogMode::Open});
    EXPECT_EQ(window.songPath, song);
    EXPECT_EQ(window.totalTime, u"歌曲总时间:00:03");
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    EXPECT_EQ(window.position, u"当前:") << "the position waits for the next tick";
    EXPECT_TRUE(ends.empty());
}

TEST_F(SongHandlersTest, CancelledDialogChangesNothing)
{
    const std::u16string song = SongText("cbr128.mp3");
    Choose(song);
    const std::u16string total = window.totalTime;
    window.dialog.answers.push_back(std::nullopt);
    handlers.OnSelectSongClick();
    EXPECT_EQ(window.songPath, song);
    EXPECT_EQ(window.totalTime, total);
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
}

TEST_F(SongHandlersTest, TransportFollowsTheDevicesState)
{
    Choose(SongText("cbr128.mp3"));
    handlers.OnPauseClick();
    EXPECT_EQ(device.GetState(), PlaybackState::Paused);
    // A marker in the label makes any write by the tick visible, since a write would replace it.
    window.position = u"seen";
    handlers.OnPositionTimer();
    EXPECT_EQ(window.position, u"seen") << "no tick writes while paused";
    handlers.OnPauseClick();
    EXPECT_EQ(device.GetState(), PlaybackState::Paused) << "a second pause does not resume";
    handlers.OnPlayClick();
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    // After 1500 ms of play, 00:01 is expected rather than 00:02, so whole seconds are cut, not
    // rounded.
    audio.Play(clock, std::chrono::milliseconds(1500));
    handlers.OnPositionTimer();
    EXPECT_EQ(window.position.substr(0, 3), u"当前:");
    // A three-character prefix plus five characters of mm:ss gives 8 UTF-16 code units.
    EXPECT_EQ(window.position.size(), 8u);
    EXPECT_EQ(window.position, u"当前:00:01");
    handlers.OnStopClick();
    EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
    // Stop also rewinds, so the next Play starts from 0.
    EXPECT_EQ(device.GetPosition(), 0);
    handlers.OnPlayClick();
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    handlers.OnMainWindowDestroying();
    EXPECT_EQ(device.GetState(), PlaybackState::Unavailable);
}

// A song that does not open: the message, then the end with 0, and nothing
// after it; with or without a song playing before.
struct BadSongCase {
    const char* song;
    // When true, a good song is playing first, so the case also shows that a failed open closes
    // the old song.
    bool songPlayingBefore;
};

class BadSong : public SongHandlersTest, public testing::WithParamInterface<BadSongCase> {};

TEST_P(BadSong, ShowsTheMessageThenEndsTheProgram)
{
    if (GetParam().songPlayingBefore) {
        Choose(SongText("cbr128.mp3"));
        // ASSERT ends the case here, because the later expectations mean nothing if the first song
        // did not start.
        ASSERT_EQ(device.GetState(), PlaybackState::Playing);
    }
    const std::u16string totalBefore = window.totalTime;
    const std::u16string bad = SongText(GetParam().song);
    Choose(bad);
    EXPECT_EQ(window.messages, (std::vector<SeenMessage>{{u"系统错误!无法进行转换!", u"提示", MessageIcon::Warning}}));
    EXPECT_EQ(ends, std::vector{0});
    EXPECT_EQ(window.songPath, bad) << "the path is shown before the open is tried";
    EXPECT_EQ(window.totalTime, totalBefore);
    EXPECT_EQ(device.GetState(), PlaybackState::Unavailable) << "the old song is closed, nothing plays";
}

INSTANTIATE_TEST_SUITE_P(Table, BadSong,
                         testing::Values(BadSongCase{"text.mp3", false}, BadSongCase{"empty.mp3", false},
                                         BadSongCase{"random.mp3", true}, BadSongCase{"song.wav", true},
                                         BadSongCase{"missing.mp3", true}),
                         [](const auto& info) {
                             std::string name = info.param.song;
                             // Test names take only letters, digits and underscores, so the dots
                             // are replaced. For example, {"song.wav", true} becomes
                             // song_wav_after_a_song.
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name + (info.param.songPlayingBefore ? "_after_a_song" : "");
                         });

} // namespace

// Stopping the count of a song without an info frame opens it with the
// decoder's estimate; a song whose info frame holds needs no count to stop.
TEST_F(SongHandlersTest, StoppedLengthCountOpensWithTheEstimate)
{
    // The exact length comes from decoding the whole file; the expectations below use it only to
    // tell the estimate apart from it.
    const std::int32_t exact = DecodeDirectly(SongPath("vbr_no_header.mp3")).LengthMs();
    window.work.stopRuns = {0, 1};
    Choose(SongText("vbr_no_header.mp3"));
    EXPECT_EQ(window.work.runs.size(), 1u);
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(ends.empty());
    EXPECT_GT(device.GetLength(), 0);
    // Because the estimate differs from the exact count, the length shown proves which one the
    // device opened with.
    EXPECT_NE(device.GetLength(), exact);
    EXPECT_EQ(device.GetLength(), EstimatedLengthMs(SongPath("vbr_no_header.mp3")));
    // The counted 3 030 ms would show as 00:03.
    EXPECT_EQ(window.totalTime, u"歌曲总时间:00:01") << "the estimate; the count gives 3 030 ms";
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);

    Choose(SongText("vbr.mp3"));
    // The second song gets its full decoded length even while the scripted work is set up to stop
    // runs.
    EXPECT_EQ(device.GetLength(), DecodeDirectly(SongPath("vbr.mp3")).LengthMs());
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
}
