// Bad songs through the playback device: each one either opens with its true
// length or gives a false Open, and never crashes or hangs (ctest runs every
// row as a test of its own with a timeout).
#include "cut/song_cut.h"
#include "playback/playback_device.h"
#include "support/cut_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

std::filesystem::path In(const char* dir, const char* name) { return std::filesystem::path(dir) / name; }

// The shared test songs, and this folder's own.
struct Shared { const char* name; };
struct Own { const char* name; };

constexpr std::int32_t kRefused = -1;

struct BadSong {
    BadSong(const char* what, Shared song, std::int32_t ms) : name(what), file(song.name), own(false), lengthMs(ms) {}
    BadSong(const char* what, Own song, std::int32_t ms) : name(what), file(song.name), own(true), lengthMs(ms) {}
    [[nodiscard]] std::filesystem::path Path() const
    {
        return In(own ? ZEMBROT_RELIABILITY_SONGS_DIR : ZEMBROT_SONGS_DIR, file);
    }
    const char* name;
    const char* file;
    bool own;
    // kRefused: a false Open; else the length it must open with.
    std::int32_t lengthMs;
};

// cbr128.mp3 is 4 000 ms of 44.1 kHz stereo; 1 152 samples a frame.
const BadSong kBadSongs[] = {
    {"empty", Shared{"empty.mp3"}, kRefused},
    {"one_byte", Own{"one_byte.mp3"}, kRefused},
    // The first 50 000 bytes: the info frame and 118 whole frames. The info frame
    // promised more, so no gapless trimming applies: every sample of those frames.
    {"truncated_mid_frame", Own{"midframe.mp3"}, 118 * 1152 * 1000 / 44100},
    {"random_bytes", Shared{"random.mp3"}, kRefused},
    {"text", Shared{"text.mp3"}, kRefused},
    {"all_ff", Own{"all_ff.mp3"}, kRefused},
    {"junk_before_the_audio", Own{"junk_before.mp3"}, 4000},
    {"id3_claims_more_than_the_file", Own{"id3_overclaim.mp3"}, kRefused},
    // The format may not change mid-song: the song is its first stream.
    {"two_formats_concatenated", Own{"two_formats.mp3"}, 4000},
    // Past 2 GiB: the frames at the start play.
    {"two_gib_sparse", Own{"huge.mp3"}, 4000},
    // Past 2^31 samples: 1 875 000 frames of 1 152 at 48 kHz, counted to the last.
    {"over_2_31_samples", Own{"long12h.mp3"}, 45'000'000},
};

class BadSongs : public testing::TestWithParam<BadSong> {};

TEST_P(BadSongs, OpensWithItsTrueLengthOrNotAtAll)
{
    const BadSong& song = GetParam();
    ASSERT_TRUE(std::filesystem::is_regular_file(song.Path())) << song.Path(); // a missing file proves nothing
    PlaybackDevice device;
    const bool opened = device.Open(song.Path());
    if (song.lengthMs == kRefused) {
        EXPECT_FALSE(opened);
        EXPECT_EQ(device.GetState(), PlaybackState::Unavailable);
        EXPECT_EQ(device.GetLength(), 0);
        return;
    }
    ASSERT_TRUE(opened);
    EXPECT_EQ(device.GetLength(), song.lengthMs);
    // It plays, and stops when asked.
    ASSERT_TRUE(device.Play(0));
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    ASSERT_TRUE(device.Stop());
    EXPECT_EQ(device.GetPosition(), 0);
    // And from its last second, however far into the file that is.
    const std::int32_t lastSecond = std::max(0, song.lengthMs - 1000);
    ASSERT_TRUE(device.Play(lastSecond));
    EXPECT_EQ(device.GetState(), PlaybackState::Playing);
    EXPECT_GE(device.GetPosition(), lastSecond);
    EXPECT_LE(device.GetPosition(), song.lengthMs);
}

INSTANTIATE_TEST_SUITE_P(Table, BadSongs, testing::ValuesIn(kBadSongs),
                         [](const testing::TestParamInfo<BadSong>& info) { return std::string(info.param.name); });

// Bytes that differ from one offset to the next, so that a read that never
// reads (zeros, as a hole gives) or reads from the wrong place shows.
std::byte PatternAt(std::int64_t offset)
{
    return static_cast<std::byte>((offset * 131 + (offset >> 8) * 7 + 1) & 0xFF);
}

TEST(HugeSong, CutsAcrossTheFirstTwoGibibytesLikeAnyOtherSong)
{
    // A song past the 32-bit byte count, sparse: a song's frames, then a hole
    // up to 2 GiB + 1000 bytes, with a patterned stretch across 2^31 written
    // into it. The range that straddles 2^31 comes back byte for byte.
    constexpr std::int64_t k2G = std::int64_t{1} << 31;
    constexpr std::int64_t kPatchFrom = k2G - 4096;
    constexpr std::int64_t kPatchTo = k2G + 1000; // the file's end
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("zembrot-huge-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path song = dir / "huge.mp3";
    std::filesystem::copy_file(In(ZEMBROT_SONGS_DIR, "cbr128.mp3"), song);
    std::filesystem::resize_file(song, static_cast<std::uintmax_t>(kPatchTo));
    {
        std::fstream out(song, std::ios::in | std::ios::out | std::ios::binary);
        out.seekp(kPatchFrom);
        for (std::int64_t at = kPatchFrom; at < kPatchTo; ++at)
            out.put(static_cast<char>(PatternAt(at)));
        ASSERT_TRUE(out.flush());
    }
    const std::int64_t length = std::filesystem::file_size(song);
    EXPECT_EQ(length, k2G + 1000);
    std::int64_t seenLength = 0;
    const SongCut cut = SongCut::Take(song, [&](std::int64_t fileBytes) {
        seenLength = fileBytes;
        return ByteRange{k2G - 500, 1000};
    });
    const std::vector<std::byte> bytes = CutBytes(cut);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(seenLength, length);
    ASSERT_EQ(bytes.size(), 1000u);
    for (std::int64_t i = 0; i < 1000; ++i)
        ASSERT_EQ(bytes[static_cast<std::size_t>(i)], PatternAt(k2G - 500 + i)) << "at offset " << k2G - 500 + i;
}

} // namespace
