// The save handler without a window and without playback, on the example
// song of exactly 4 000 000 bytes and 240 000 ms (16 whole bytes a
// millisecond): every outcome of the worked example, what lands in the cut
// buffer and in the file. The playing song is a stand-in that holds the file
// open and knows its length; nothing is decoded or played.
#include "core/file_handle.h"
#include "core/playing_song.h"
#include "cut/save_cut_handler.h"
#include "cut/song_cut.h"
#include "support/cut_bytes.h"
#include "support/fake_window.h"
#include "support/worked_example.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

namespace {

using namespace cut_test;

const std::u16string kSaved = u"保存成功!";
const std::u16string kNoData = u"请选择要剪切部分数据!";
const std::u16string kBadTimes = u"请正确填写待剪切时间！";

fs::path ExampleSong()
{
    const char* dir = std::getenv("ZEMBROT_SONGS_DIR");
    return fs::path(dir ? dir : ".") / "example.mp3";
}

std::u16string Text(const std::string& ascii)
{
    return {ascii.begin(), ascii.end()};
}

class FakeCutWindow final : public CutWindow {
public:
    std::u16string songPath, start, end;
    ScriptedFileDialog dialog;
    ThreadWork work;
    std::vector<SeenMessage> messages;

    std::u16string SongPathText() const override { return songPath; }
    std::u16string StartText() const override { return start; }
    std::u16string EndText() const override { return end; }
    FileDialog& SongFileDialog() override { return dialog; }
    void ShowMessage(const Message& message) override { messages.push_back(Seen(message)); }
    LongWork& Work() override { return work; }
};

// The song being played, as the cut sees it: its length as told, its file
// held open and known through any name, as the playback device knows it.
class StandInSong final : public PlayingSong {
public:
    bool Open(const fs::path& path, std::int32_t lengthMs)
    {
        file_ = OpenForReading(path);
        identity_ = FileIdentity::Of(file_);
        lengthMs_ = identity_ ? lengthMs : 0;
        return identity_.has_value();
    }
    std::int32_t GetLength() const override { return lengthMs_; }
    bool HoldsFile(const fs::path& path) const override { return identity_ && identity_->IsFile(path); }

private:
    FileHandle file_;
    std::optional<FileIdentity> identity_;
    std::int32_t lengthMs_ = 0;
};

class SaveCutHandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        example = ReadFile(ExampleSong());
        ASSERT_EQ(example.size(), 4000000u);
        ASSERT_TRUE(playing.Open(ExampleSong(), 240000));
        ASSERT_EQ(playing.GetLength(), 240000);
        window.songPath = ExampleSong().u16string();
    }

    // Types the times, answers the save dialog with target (or cancels when
    // empty) and clicks save; the one message it showed.
    std::u16string Save(const std::string& start, const std::string& end, const fs::path& target)
    {
        window.start = Text(start);
        window.end = Text(end);
        window.dialog.answers.push_back(target.empty() ? std::nullopt : std::optional(target.u16string()));
        window.messages.clear();
        handler.OnSaveCutClick();
        EXPECT_LE(window.messages.size(), 1u);
        return window.messages.empty() ? std::u16string() : window.messages.back().text;
    }

    std::vector<std::byte> example;
    TempDir out;
    FakeCutWindow window;
    StandInSong playing;
    SongCut cutBuffer;
    SaveCutHandler handler{window, playing, cutBuffer};
};

class WorkedExample : public SaveCutHandlerTest, public testing::WithParamInterface<worked_example::Row> {};

TEST_P(WorkedExample, SavesTheBytesAtTheTimesProportion)
{
    using worked_example::Outcome;
    const worked_example::Row& row = GetParam();
    const std::u16string message = row.outcome == Outcome::Saved ? kSaved
                                   : row.outcome == Outcome::NoData ? kNoData
                                                                     : kBadTimes;
    const fs::path target = out / "cut.mp3";
    EXPECT_EQ(Save(row.start, row.end, target), message);
    if (row.outcome == Outcome::Saved) {
        EXPECT_EQ(window.messages.back(), (SeenMessage{kSaved, u"提示", MessageIcon::Information}));
        EXPECT_EQ(window.dialog.modesShown, std::vector{FileDialogMode::Save});
        const std::vector<std::byte> expected(example.begin() + row.offset, example.begin() + row.offset + row.bytes);
        EXPECT_EQ(ReadFile(target), expected);
        EXPECT_EQ(cutBuffer.size(), row.bytes);
    } else {
        EXPECT_TRUE(window.dialog.modesShown.empty()) << "no dialog before a message";
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(window.messages.back().title, row.outcome == Outcome::NoData ? u"提示" : u"信息：");
        EXPECT_EQ(window.messages.back().icon, row.outcome == Outcome::NoData ? MessageIcon::Warning : MessageIcon::None);
        EXPECT_TRUE(cutBuffer.empty());
    }
    EXPECT_EQ(Entries(out.path()), (row.outcome == Outcome::Saved ? std::vector<std::string>{"cut.mp3"}
                                                                  : std::vector<std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Table, WorkedExample, testing::ValuesIn(worked_example::kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveCutHandlerTest, NoSongChosenLooksAtNothingElse)
{
    window.songPath.clear();
    EXPECT_EQ(Save("10", "20", out / "cut.mp3"), u"请选择文件！");
    EXPECT_EQ(window.messages.back(), (SeenMessage{u"请选择文件！", u"信息：", MessageIcon::None}));
    EXPECT_TRUE(window.dialog.modesShown.empty());
}

TEST_F(SaveCutHandlerTest, CancelKeepsTheNewCutAndAnEmptyCutEmptiesTheBuffer)
{
    ASSERT_EQ(Save("10", "20", out / "first.mp3"), kSaved);
    EXPECT_EQ(Save("1", "2", fs::path()), u"") << "a cancelled dialog shows nothing";
    ASSERT_EQ(cutBuffer.size(), 16000);
    EXPECT_EQ(CutBytes(cutBuffer), std::vector<std::byte>(example.begin() + 15999, example.begin() + 15999 + 16000));
    EXPECT_EQ(Save("10", "10", fs::path()), kNoData);
    EXPECT_TRUE(cutBuffer.empty());
}

TEST_F(SaveCutHandlerTest, NeverWritesOverTheSongBeingPlayed)
{
    const fs::path song = out / "song.mp3";
    fs::copy_file(ExampleSong(), song);
    // The song under another name: a hard link on Windows, where symbolic ones need a privilege.
#ifdef _WIN32
    fs::create_hard_link(song, out / "link.mp3");
#else
    fs::create_symlink(song, out / "link.mp3");
#endif
    ASSERT_TRUE(playing.Open(song, 240000));
    window.songPath = song.u16string();
    for (const fs::path& target : {song, out / "link.mp3"}) {
        EXPECT_EQ(Save("10", "20", target), u"保存失败!");
        EXPECT_EQ(window.messages.back().icon, MessageIcon::Warning);
        EXPECT_EQ(ReadFile(song), example);
        EXPECT_TRUE(fs::equivalent(song, out / "link.mp3"));
#ifndef _WIN32
        EXPECT_TRUE(fs::is_symlink(out / "link.mp3"));
#endif
    }
}

// The song is edited by another program while the save dialog waits: the
// save writes nothing and says it failed, as the cut's bytes are gone; the
// next click cuts the song as it is now.
TEST_F(SaveCutHandlerTest, SongChangedBeforeTheWriteSavesNothing)
{
    const fs::path song = out / "song.mp3";
    fs::copy_file(ExampleSong(), song);
    window.songPath = song.u16string();
    const auto edited = cut_test::Pattern(example.size(), 8);
    window.dialog.whileShown = [&] {
        WriteFile(song, edited);
        fs::last_write_time(song, fs::last_write_time(song) + std::chrono::seconds(2));
    };
    EXPECT_EQ(Save("10", "20", out / "cut.mp3"), u"保存失败!");
    EXPECT_EQ(window.messages.back().icon, MessageIcon::Warning);
    EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"song.mp3"});

    window.dialog.whileShown = nullptr;
    EXPECT_EQ(Save("10", "20", out / "cut.mp3"), kSaved);
    EXPECT_EQ(ReadFile(out / "cut.mp3"), std::vector<std::byte>(edited.begin() + 159999, edited.begin() + 319999));
}

// The reading and the writing run as long work that the user may stop: a
// stopped write leaves the old file byte for byte and no temporary file, keeps
// the cut and says nothing; a stopped read says nothing and shows no dialog.
TEST_F(SaveCutHandlerTest, StoppedWriteKeepsTheOldFileAndTheCut)
{
    const fs::path target = out / "old.mp3";
    const std::vector<std::byte> old(1000, std::byte{'o'});
    WriteFile(target, old);
    window.work.stopRuns = {1}; // 0: the read, 1: the write
    EXPECT_EQ(Save("10", "20", target), u"") << "no message";
    EXPECT_EQ(window.work.runs, (std::vector<std::u16string>{u"正在读取剪切部分", u"正在保存"}));
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"old.mp3"});
    ASSERT_EQ(cutBuffer.size(), 160000);
    EXPECT_EQ(CutBytes(cutBuffer), std::vector<std::byte>(example.begin() + 159999, example.begin() + 159999 + 160000));

    // The next click starts over and saves.
    window.work.stopRuns.clear();
    EXPECT_EQ(Save("10", "20", target), kSaved);
    EXPECT_EQ(ReadFile(target), std::vector<std::byte>(example.begin() + 159999, example.begin() + 319999));
}

TEST_F(SaveCutHandlerTest, StoppedReadSaysNothingAndAsksNothing)
{
    window.work.stopRuns = {0};
    EXPECT_EQ(Save("10", "20", out / "cut.mp3"), u"");
    EXPECT_EQ(window.work.runs.size(), 1u);
    EXPECT_TRUE(window.dialog.modesShown.empty());
    EXPECT_TRUE(cutBuffer.empty());
    EXPECT_TRUE(Entries(out.path()).empty());
}

TEST_F(SaveCutHandlerTest, FailedWriteOnTheWorkerIsReported)
{
    EXPECT_EQ(Save("10", "20", out / "no such folder" / "cut.mp3"), u"保存失败!");
    EXPECT_EQ(window.messages.back().icon, MessageIcon::Warning);
    EXPECT_EQ(cutBuffer.size(), 160000);
}

} // namespace
