// Opening songs, their lengths, refusing what is not a song, and telling
// whether a path names the open file. Runs with SDL's dummy driver.
#include "core/file_handle.h"
#include "playback/info_frame.h"
#include "playback/playback_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

void ExpectNothingOpen(PlaybackDevice& device)
{
    EXPECT_EQ(device.GetState(), PlaybackState::Unavailable);
    EXPECT_EQ(device.GetLength(), 0);
    EXPECT_EQ(device.GetPosition(), -1);
}

// Every test song's length, in one table: whether its info frame is taken at
// its word (only where the file agrees with it; elsewhere the frames are
// counted), and the length written out. A full decode, separate from the
// device, gives the same length.
struct SongLength {
    const char* song;
    bool believed; // the info frame is taken at its word
    std::int32_t ms;
};

const SongLength kSongLengths[] = {
    // Encoder delay and padding come off: the sources are whole seconds.
    {"cbr128.mp3", true, 4000},
    {"vbr.mp3", true, 3000},
    {"mono22k.mp3", true, 3000},
    {"mono8k.mp3", true, 2000},
    {"rate48k.mp3", true, 3000},
    {"歌曲 测试.mp3", true, 3000},
    // A big tag in front and junk behind change nothing.
    {"big_id3.mp3", true, 3000},
    {"tagged.mp3", true, 3000}, // ID3v2 in front, ID3v1 behind
    {"junk_end.mp3", false, 4000},
    // No info frame: every frame plays whole, delay and padding too.
    {"vbr_no_header.mp3", false, 3030},
    {"SONG.MP3", false, 3030},
    // 10 000 frames of 1152 samples at 48 kHz.
    {"example.mp3", false, 240000},
    // Info frames the file no longer agrees with.
    {"lie_appended.mp3", false, 4000},
    // 1000 bytes: the info frame, one whole frame and part of the next. The
    // scan finds fewer frames than the info frame announces, and libmpg123
    // then trims no encoder delay: the one frame plays whole.
    {"truncated.mp3", false, 26},
    {"lie_cut_head.mp3", false, 2194},
    {"lie_removed.mp3", false, 1880},
    {"lie_damaged.mp3", false, 4048}, // checksum off
    {"lie_forged.mp3", false, 4048},  // checksum right, too many frames for the bytes
};

TEST(Open, LengthOfEverySong)
{
    PlaybackDevice device;
    for (const SongLength& row : kSongLengths) {
        SCOPED_TRACE(row.song);
        const FileHandle file = OpenForReading(SongPath(row.song));
        ASSERT_TRUE(file.IsOpen());
        const std::optional<StatedLength> stated = ReadStatedLength(file.Get());
        EXPECT_EQ(stated.has_value(), row.believed);
        const std::int64_t frames = CountDecodedFrames(SongPath(row.song));
        if (stated) {
            EXPECT_EQ(stated->Samples(), frames);
        }
        ASSERT_TRUE(device.Open(SongPath(row.song)));
        EXPECT_EQ(device.GetLength(), row.ms);
        EXPECT_EQ(device.GetState(), PlaybackState::Stopped);
        EXPECT_EQ(device.GetPosition(), 0);
        const long rate = DecodeDirectly(SongPath(row.song)).rate;
        EXPECT_EQ(frames * 1000 / rate, row.ms) << "a full decode";
    }
}

TEST(Open, RefusesWhatIsNotASong)
{
    ScratchDir scratch;
    const fs::path mpeg = SongPath("cbr128.mp3");
    // MPEG audio under a name that does not say so is refused too.
    for (const char* name : {"song.wav", "song.txt", "song", "song.mp3.bak", "song.mp4"}) {
        fs::copy_file(mpeg, scratch / name);
    }
    const fs::path bad[] = {
        SongPath("empty.mp3"),  SongPath("random.mp3"), SongPath("text.mp3"),
        SongPath("folder.mp3"), SongPath("song.wav"),   SongPath("missing.mp3"),
        scratch / "song.wav",   scratch / "song.txt",   scratch / "song",
        scratch / "song.mp3.bak", scratch / "song.mp4", fs::path(),
    };
    PlaybackDevice device;
    for (const fs::path& path : bad) {
        SCOPED_TRACE(path.string());
        ASSERT_TRUE(device.Open(SongPath("vbr.mp3")));
        // The failed Open still closed the song that was open.
        EXPECT_FALSE(device.Open(path));
        ExpectNothingOpen(device);
        EXPECT_FALSE(device.Close());
        EXPECT_FALSE(device.Play(0));
    }
}

TEST(Open, ExtensionDecidesWhateverItsCase)
{
    ScratchDir scratch;
    PlaybackDevice device;
    for (const char* name : {"a.mp3", "b.MP3", "c.Mp2", "d.mp1", "e.MP1", "f.tar.mp3", ".mp3"}) {
        SCOPED_TRACE(name);
        fs::copy_file(SongPath("cbr128.mp3"), scratch / name);
        EXPECT_TRUE(device.Open(scratch / name));
        EXPECT_EQ(device.GetLength(), 4000);
    }
}

TEST(Open, CloseReportsWhetherASongWasOpen)
{
    PlaybackDevice device;
    ExpectNothingOpen(device);
    EXPECT_FALSE(device.Close());
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    EXPECT_TRUE(device.Close());
    ExpectNothingOpen(device);
    EXPECT_FALSE(device.Close());
    // Opening one song after another needs no Close in between.
    ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
    ASSERT_TRUE(device.Open(SongPath("mono8k.mp3")));
    EXPECT_EQ(device.GetLength(), 2000);
}

TEST(HoldsFile, SameFileThroughAnyName)
{
    ScratchDir scratch;
    const fs::path song = scratch / "song.mp3";
    fs::copy_file(SongPath("cbr128.mp3"), song);
    fs::create_hard_link(song, scratch / "hardlink.mp3");
#ifdef _WIN32
    // A symbolic link needs a privilege there: the song is opened by its hard link.
    const fs::path openedAs = scratch / "hardlink.mp3";
#else
    fs::create_symlink(song, scratch / "symlink.mp3");
    const fs::path openedAs = scratch / "symlink.mp3";
#endif
    fs::copy_file(song, scratch / "copy.mp3");
    fs::create_directory(scratch / "sub");

    PlaybackDevice device;
    EXPECT_FALSE(device.HoldsFile(song)) << "nothing is open yet";
    ASSERT_TRUE(device.Open(openedAs));
    EXPECT_TRUE(device.HoldsFile(song));
    EXPECT_TRUE(device.HoldsFile(openedAs));
    EXPECT_TRUE(device.HoldsFile(scratch / "hardlink.mp3"));
    EXPECT_TRUE(device.HoldsFile(scratch / "sub" / ".." / "song.mp3"));
    EXPECT_FALSE(device.HoldsFile(scratch / "copy.mp3"));
    EXPECT_FALSE(device.HoldsFile(scratch / "missing.mp3"));
    EXPECT_FALSE(device.HoldsFile(scratch.Path()));
    ASSERT_TRUE(device.Close());
    EXPECT_FALSE(device.HoldsFile(song));
}

} // namespace
