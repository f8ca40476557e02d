#include "core/long_work.h"
#include "cut/whole_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

using cut_test::TempDir;
namespace fs = std::filesystem;

std::vector<std::byte> Contents(const ByteBuffer& buffer)
{
    return {buffer.bytes().begin(), buffer.bytes().end()};
}

std::string ToolReport(const std::vector<std::byte>& bytes)
{
    return std::to_string(bytes.size()) + ' ' + std::to_string(cut_test::Hash(bytes.data(), bytes.size())) + '\n';
}

TEST(ReadWholeFile, GivesTheWholeRegularFileOrNothing)
{
    TempDir dir;
    const auto song = cut_test::Pattern(3'000'017, 7);
    const struct {
        const char* name;
        std::function<fs::path()> make;
        std::vector<std::byte> expected;
    } cases[] = {
        {"empty path", [] { return fs::path(); }, {}},
        {"missing file", [&] { return dir / "missing.mp3"; }, {}},
        {"folder", [&] { fs::create_directory(dir / "folder"); return dir / "folder"; }, {}},
#ifndef _WIN32 // no FIFOs on Windows, and links there need a privilege
        // Opening a FIFO for reading would wait for a writer.
        {"fifo", [&] { ::mkfifo((dir / "fifo").c_str(), 0644); return dir / "fifo"; }, {}},
#endif
        {"empty file", [&] { cut_test::WriteFile(dir / "empty", {}); return dir / "empty"; }, {}},
        {"one byte", [&] { cut_test::WriteFile(dir / "one", {std::byte{0xA5}}); return dir / "one"; }, {std::byte{0xA5}}},
        {"song", [&] { cut_test::WriteFile(dir / "song.mp3", song); return dir / "song.mp3"; }, song},
#ifndef _WIN32
        {"symlink to song", [&] { fs::create_symlink("song.mp3", dir / "link.mp3"); return dir / "link.mp3"; }, song},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(Contents(ReadWholeFile(c.make())), c.expected) << c.name;
}

// Only the range is kept; the bytes before and after it pass through a
// window of 256 KiB, so ranges start and end on either side of its edges.
TEST(ReadWholeFile, KeepsTheRangeItIsGivenForTheFilesLength)
{
    TempDir dir;
    constexpr std::int32_t kLength = 3'000'017;
    constexpr std::int32_t kWindow = 256 * 1024;
    const auto song = cut_test::Pattern(kLength, 11);
    cut_test::WriteFile(dir / "song.mp3", song);

    const struct {
        const char* name;
        ByteRange asked, kept;
    } cases[] = {
        {"whole file", {0, kLength}, {0, kLength}},
        {"first byte", {0, 1}, {0, 1}},
        {"across the first window's end", {kWindow - 1, 2}, {kWindow - 1, 2}},
        {"a window exactly", {kWindow, kWindow}, {kWindow, kWindow}},
        {"middle", {123'457, 1'000'000}, {123'457, 1'000'000}},
        {"to the end", {2'000'000, kLength - 2'000'000}, {2'000'000, kLength - 2'000'000}},
        {"past the end: clamped", {kLength - 10, 100}, {kLength - 10, 10}},
        {"before the start: clamped", {-5, 10}, {0, 10}},
        {"starts at the end", {kLength, 10}, {kLength, 0}},
        {"nothing", {100, 0}, {100, 0}},
        {"negative count", {100, -1}, {100, 0}},
    };
    for (const auto& c : cases) {
        std::int32_t lengthSeen = -1;
        const ByteBuffer kept = ReadFileRange(dir / "song.mp3", [&](std::int32_t length) {
            lengthSeen = length;
            return c.asked;
        });
        EXPECT_EQ(lengthSeen, kLength) << c.name;
        const std::vector<std::byte> expected(song.begin() + c.kept.offset, song.begin() + c.kept.offset + c.kept.count);
        EXPECT_EQ(Contents(kept), expected) << c.name;
        EXPECT_EQ(kept.data() == nullptr, c.kept.count == 0) << c.name;
    }
}

// Only the range is read: its bytes are counted, and the read gives nothing
// when asked to stop or when the file ends before the range does.
TEST(ReadFileRange, ReadsTheRangeAloneAndGivesNothingWhenStoppedOrShort)
{
    TempDir dir;
    constexpr std::int64_t kLength = 20'000'003;
    const auto song = cut_test::Pattern(kLength, 3);
    const ByteRange range{7'000'001, 9'000'000}; // more than two read steps
    const auto keepRange = [&](std::int64_t) { return range; };

    cut_test::WriteFile(dir / "song.mp3", song);
    WorkProgress counted;
    const ByteBuffer kept = ReadFileRange(dir / "song.mp3", keepRange, &counted);
    EXPECT_EQ(Contents(kept), std::vector<std::byte>(song.begin() + range.offset, song.begin() + range.offset + range.count));
    EXPECT_EQ(counted.TotalBytes(), range.count);
    EXPECT_EQ(counted.DoneBytes(), range.count);

    WorkProgress stopped;
    stopped.RequestStop();
    EXPECT_TRUE(ReadFileRange(dir / "song.mp3", keepRange, &stopped).empty());
    EXPECT_EQ(stopped.DoneBytes(), 0);

    // The file shrinks after its length was taken: into the range, or before it.
    for (const std::int64_t shrunk : {range.offset + range.count - 1, range.offset}) {
        cut_test::WriteFile(dir / "song.mp3", song);
        const ByteBuffer cut = ReadFileRange(dir / "song.mp3", [&](std::int64_t) {
            fs::resize_file(dir / "song.mp3", static_cast<std::uintmax_t>(shrunk));
            return range;
        });
        EXPECT_TRUE(cut.empty()) << shrunk;
    }
}

// A child run as another user or under an address-space limit: POSIX only
// (Windows has neither the mode bits nor the limit).
#ifndef _WIN32
TEST(ReadWholeFile, UnreadableFileGivesNothing)
{
    TempDir dir;
    const auto song = cut_test::Pattern(1000, 3);
    cut_test::WriteFile(dir / "open.mp3", song);
    cut_test::WriteFile(dir / "closed.mp3", song);
    fs::permissions(dir / "open.mp3", fs::perms(0644));
    fs::permissions(dir / "closed.mp3", fs::perms(0600));
    if (!cut_test::IsRoot()) {
        fs::permissions(dir / "closed.mp3", fs::perms::none);
        EXPECT_TRUE(ReadWholeFile(dir / "closed.mp3").empty());
        return;
    }
    const auto openRun = cut_test::AsUnprivileged({ZEMBROT_CUT_TOOL, "read", (dir / "open.mp3").string()});
    if (openRun.empty())
        GTEST_SKIP() << "no way to run as an unprivileged user";
    // The same user reads the readable file, so only the permission differs.
    const auto control = cut_test::Run(openRun);
    if (control.exitCode != 0)
        GTEST_SKIP() << "the helper does not run as nobody (build folder not reachable?)";
    ASSERT_EQ(control.output, ToolReport(song));

    const auto denied = cut_test::Run(cut_test::AsUnprivileged({ZEMBROT_CUT_TOOL, "read", (dir / "closed.mp3").string()}));
    EXPECT_EQ(denied.exitCode, 0);
    EXPECT_EQ(denied.output, ToolReport({}));
}

// The memory to read into cannot be had: nothing, not the end of the program.
// A child under a 256 MiB address-space limit reads a sparse 300 MiB file.
TEST(ReadWholeFile, NotEnoughMemoryGivesNothing)
{
    TempDir dir;
    const fs::path song = dir / "song.mp3";
    cut_test::WriteFile(song, {});
    fs::resize_file(song, 300u << 20);
    const auto read = [&](const char* offset, const char* count) {
        return cut_test::Run({"bash", "-c", "ulimit -v 262144 && exec \"$0\" read \"$1\" \"$2\" \"$3\"",
                              ZEMBROT_CUT_TOOL, song.string(), offset, count});
    };
    const auto tooMuch = read("0", "290000000");
    EXPECT_EQ(tooMuch.exitCode, 0);
    EXPECT_EQ(tooMuch.output, ToolReport({}));
    // Under the same limit a cut that fits is read: the limit alone does not empty it.
    const auto fits = read("1000", "1048576");
    EXPECT_EQ(fits.exitCode, 0);
    EXPECT_EQ(fits.output, ToolReport(std::vector<std::byte>(1 << 20)));
}

#endif

// A song a little over 2 GiB, sparse (no disk cost): patterns at the start,
// either side of 2^31 and at the end, holes (zeros) between. The ranges cut
// from it start and end at those edges; each case reads the whole file.
TEST(ReadWholeFile, SongOver2GiBKeepsItsRangeAtTheEdges)
{
    TempDir dir;
    const fs::path path = dir / "long.mp3";
    constexpr std::int64_t k2G = std::int64_t{1} << 31;
    constexpr std::int64_t kLength = k2G + 3'000'017;
    constexpr std::int64_t kPatch = 1 << 20;
    // [offset, offset + kPatch) of the file holds Pattern(kPatch, seed).
    const struct {
        std::int64_t offset;
        std::uint32_t seed;
    } patches[] = {{0, 1}, {k2G - kPatch / 2, 2}, {kLength - kPatch, 3}};
    {
        cut_test::WriteFile(path, {});
        fs::resize_file(path, kLength);
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        for (const auto& patch : patches) {
            const auto bytes = cut_test::Pattern(kPatch, patch.seed);
            out.seekp(patch.offset);
            out.write(reinterpret_cast<const char*>(bytes.data()), kPatch);
        }
        ASSERT_TRUE(out.flush());
    }
    const auto expectedAt = [&](std::int64_t offset, std::int64_t count) {
        std::vector<std::byte> bytes(static_cast<std::size_t>(count));
        for (const auto& patch : patches) {
            const std::int64_t from = std::max(offset, patch.offset);
            const std::int64_t to = std::min(offset + count, patch.offset + kPatch);
            for (std::int64_t i = from; i < to; ++i)
                bytes[static_cast<std::size_t>(i - offset)] =
                    cut_test::PatternByte(static_cast<std::uint32_t>(i - patch.offset), patch.seed);
        }
        return bytes;
    };

    const struct {
        const char* name;
        ByteRange asked, kept;
    } cases[] = {
        {"across 2^31", {k2G - 1000, 2000}, {k2G - 1000, 2000}},
        {"from 2^31 on", {k2G, 4096}, {k2G, 4096}},
        {"from a hole across patterns", {k2G - kPatch, 2 * kPatch}, {k2G - kPatch, 2 * kPatch}},
        {"past the end: clamped", {kLength - 500, 1000}, {kLength - 500, 500}},
        {"starts at the end", {kLength, 10}, {kLength, 0}},
    };
    for (const auto& c : cases) {
        std::int64_t lengthSeen = -1;
        const ByteBuffer kept = ReadFileRange(path, [&](std::int64_t length) {
            lengthSeen = length;
            return c.asked;
        });
        EXPECT_EQ(lengthSeen, kLength) << c.name;
        ASSERT_EQ(kept.size(), c.kept.count) << c.name;
        EXPECT_EQ(Contents(kept), expectedAt(c.kept.offset, c.kept.count)) << c.name;
    }
}

#ifndef _WIN32 // the address-space limit and the C library interposer are POSIX's
// The memory for a cut of more than 2 GiB cannot be had: nothing, not the end
// of the program. A child under a 256 MiB address-space limit asks for it.
TEST(ReadWholeFile, NotEnoughMemoryForACutOver2GiBGivesNothing)
{
    TempDir dir;
    const fs::path song = dir / "long.mp3";
    cut_test::WriteFile(song, {});
    fs::resize_file(song, (std::int64_t{1} << 31) + 1'000'000);
    const auto result = cut_test::Run({"bash", "-c", "ulimit -v 262144 && exec \"$0\" read \"$1\" 1000 2147484000",
                                       ZEMBROT_CUT_TOOL, song.string()});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, ToolReport({}));
}

// Failures injected into read() by the C library interposer.
TEST(ReadWholeFile, ReadFaults)
{
    const std::string fiuRun = ZEMBROT_FIU_RUN;
    if (fiuRun.empty())
        GTEST_SKIP() << "fiu-run not installed";
    TempDir dir;
    const auto song = cut_test::Pattern(2'000'003, 5);
    cut_test::WriteFile(dir / "song.mp3", song);

    // The whole song, and a range from its middle (the rest read through the window).
    const std::vector<std::byte> middle(song.begin() + 700'001, song.begin() + 700'001 + 600'000);
    const struct {
        std::vector<std::string> range;
        const std::vector<std::byte>& whole;
    } reads[] = {{{}, song}, {{"700001", "600000"}, middle}};
    const struct {
        const char* failure;
        bool gives;
    } cases[] = {
        // every read() fails: nothing, not a truncated song
        {"enable name=posix/io/rw/read", false},
        // every read() returns fewer bytes than asked: still the whole song or range
        {"enable name=posix/io/rw/read/reduce", true},
    };
    const auto run = [&](std::vector<std::string> failures, const std::vector<std::string>& range) {
        std::vector<std::string> args{fiuRun, "-x", "-f", ""};
        for (auto& failure : failures)
            args.insert(args.end(), {"-c", std::move(failure)});
        args.insert(args.end(), {ZEMBROT_CUT_TOOL, "read", (dir / "song.mp3").string()});
        args.insert(args.end(), range.begin(), range.end());
        return cut_test::Run(args);
    };
    for (const auto& r : reads) {
        for (const auto& c : cases) {
            const auto result = run({c.failure}, r.range);
            EXPECT_EQ(result.exitCode, 0) << c.failure;
            EXPECT_EQ(result.output, ToolReport(c.gives ? r.whole : std::vector<std::byte>{})) << c.failure;
        }

        // Short reads, some failing: once a read has failed, the bytes already
        // read must not come back as the song. The failures fall at random, so
        // a few runs make it all but certain that one fails after a success.
        for (int i = 0; i < 10; ++i) {
            const auto result = run({"enable_random name=posix/io/rw/read,probability=0.3",
                                     "enable name=posix/io/rw/read/reduce"}, r.range);
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_TRUE(result.output == ToolReport({}) || result.output == ToolReport(r.whole)) << result.output;
        }
    }
}
#endif

} // namespace
