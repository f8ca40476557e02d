#include "core/long_work.h"
#include "cut/song_cut.h"
#include "support/cut_bytes.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using cut_test::Entries;
using cut_test::TempDir;
namespace fs = std::filesystem;

const RangeOfLength kWholeFile = [](std::int64_t length) { return ByteRange{0, length}; };

#ifndef _WIN32
std::string ToolReport(const std::vector<std::byte>& bytes)
{
    return std::to_string(bytes.size()) + ' ' + std::to_string(cut_test::Hash(bytes.data(), bytes.size())) + '\n';
}

// A sparse song of 320 MiB whose cut of 300 MiB begins and ends with a
// patterned MiB, holes (zeros) between: more than the memory limits below.
struct LargeSong {
    static constexpr std::int64_t kPatch = 1 << 20;
    fs::path path;
    ByteRange cut{10'000'001, std::int64_t{300} << 20};

    explicit LargeSong(fs::path where) : path(std::move(where))
    {
        cut_test::WriteFile(path, {});
        fs::resize_file(path, std::uintmax_t{320} << 20);
        std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
        for (const std::int64_t at : {cut.offset, cut.offset + cut.count - kPatch}) {
            const auto bytes = cut_test::Pattern(kPatch, static_cast<std::uint32_t>(at));
            out.seekp(at);
            out.write(reinterpret_cast<const char*>(bytes.data()), kPatch);
        }
        EXPECT_TRUE(out.flush());
    }

    // The target holds the cut byte for byte, read a MiB at a time.
    void ExpectCutIn(const fs::path& target) const
    {
        ASSERT_TRUE(fs::exists(target));
        ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(target)), cut.count);
        std::ifstream in(target, std::ios::binary);
        std::vector<std::byte> step(kPatch);
        for (std::int64_t at = 0; at < cut.count; at += kPatch) {
            in.read(reinterpret_cast<char*>(step.data()), kPatch);
            const bool edge = at == 0 || at == cut.count - kPatch;
            const auto expected = edge ? cut_test::Pattern(kPatch, static_cast<std::uint32_t>(cut.offset + at))
                                       : std::vector<std::byte>(kPatch);
            ASSERT_EQ(step, expected) << "the MiB at " << at;
        }
    }
};

// A memory cgroup of its own below this process's (v1 or v2), removed at the
// end. Not made where cgroups cannot be written (not root, no controller).
class MemoryCgroup {
public:
    explicit MemoryCgroup(std::int64_t limitBytes)
    {
        std::ifstream self("/proc/self/cgroup");
        std::string line, v1, v2;
        while (std::getline(self, line)) {
            if (line.rfind("0::", 0) == 0)
                v2 = line.substr(3);
            else if (const auto at = line.find(":memory:"); at != std::string::npos)
                v1 = line.substr(at + 8);
        }
        const std::string name = "zembrot-test-" + std::to_string(::getpid());
        if (!v1.empty() && fs::exists("/sys/fs/cgroup/memory")) {
            dir_ = fs::path("/sys/fs/cgroup/memory" + v1) / name;
            limitFile_ = "memory.limit_in_bytes";
            peakFile_ = "memory.max_usage_in_bytes";
        } else {
            dir_ = fs::path("/sys/fs/cgroup" + v2) / name;
            limitFile_ = "memory.max";
            peakFile_ = "memory.peak";
        }
        std::error_code error;
        if (!fs::create_directory(dir_, error)) {
            why_ = dir_.string() + ": " + (error ? error.message() : "exists");
            dir_.clear();
            return;
        }
        std::ofstream(dir_ / limitFile_) << limitBytes;
        std::ifstream limit(dir_ / limitFile_);
        std::int64_t set = 0;
        if (!(limit >> set) || set > limitBytes) {
            why_ = "the limit did not take";
            Remove();
        }
    }
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;
    ~MemoryCgroup() { Remove(); }

    [[nodiscard]] bool made() const { return !dir_.empty(); }
    [[nodiscard]] const std::string& why() const { return why_; }
    // A process that writes its id here joins the group.
    [[nodiscard]] fs::path procsFile() const { return dir_ / "cgroup.procs"; }
    [[nodiscard]] std::string PeakBytes() const
    {
        std::string peak = "unknown";
        std::ifstream(dir_ / peakFile_) >> peak;
        return peak;
    }

private:
    void Remove()
    {
        if (!dir_.empty())
            ::rmdir(dir_.c_str()); // its processes have ended
        dir_.clear();
    }

    fs::path dir_;
    std::string limitFile_, peakFile_, why_;
};
#endif

TEST(SongCut, TakesTheWholeRegularFileOrNothing)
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
        EXPECT_EQ(CutBytes(SongCut::Take(c.make(), kWholeFile)), c.expected) << c.name;
}

// Only the range is kept, clamped to the file; ranges start and end on
// either side of 256 KiB edges.
TEST(SongCut, KeepsTheRangeItIsGivenForTheFilesLength)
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
        const SongCut cut = SongCut::Take(dir / "song.mp3", [&](std::int32_t length) {
            lengthSeen = length;
            return c.asked;
        });
        EXPECT_EQ(lengthSeen, kLength) << c.name;
        EXPECT_EQ(cut.size(), c.kept.count) << c.name;
        const std::vector<std::byte> expected(song.begin() + c.kept.offset, song.begin() + c.kept.offset + c.kept.count);
        EXPECT_EQ(CutBytes(cut), expected) << c.name;
    }
}

// Only the range is read, a step at a time: its bytes are counted, and the
// read gives nothing when asked to stop.
TEST(ReadCut, ReadsTheRangeAloneInStepsAndNothingWhenStopped)
{
    TempDir dir;
    constexpr std::int64_t kLength = 20'000'003;
    const auto song = cut_test::Pattern(kLength, 3);
    const ByteRange range{7'000'001, 9'000'000}; // more than two read steps
    cut_test::WriteFile(dir / "song.mp3", song);
    const SongCut cut = SongCut::Take(dir / "song.mp3", [&](std::int64_t) { return range; });

    WorkProgress counted;
    std::vector<std::byte> kept;
    std::size_t largestStep = 0;
    EXPECT_TRUE(ReadCut(cut, [&](std::span<const std::byte> step) {
        largestStep = std::max(largestStep, step.size());
        kept.insert(kept.end(), step.begin(), step.end());
        return true;
    }, &counted));
    EXPECT_EQ(kept, std::vector<std::byte>(song.begin() + range.offset, song.begin() + range.offset + range.count));
    EXPECT_LE(largestStep, std::size_t{4} << 20) << "the memory of one step, whatever the cut's size";
    EXPECT_EQ(counted.TotalBytes(), range.count);
    EXPECT_EQ(counted.DoneBytes(), range.count);

    WorkProgress stopped;
    stopped.RequestStop();
    EXPECT_FALSE(ReadCut(cut, [](std::span<const std::byte>) { return true; }, &stopped));
    EXPECT_EQ(stopped.DoneBytes(), 0);
}

// The bytes of a cut are the song's as they were when the cut was taken: a
// song changed since, before the read or during it, gives nothing, and a
// save of it writes nothing.
TEST(ReadCut, SongChangedSinceTheCutGivesNothing)
{
    constexpr std::int64_t kLength = 12'000'007;
    const auto song = cut_test::Pattern(kLength, 4);
    const ByteRange range{1'000'001, 9'000'000};
    const auto later = [](const fs::path& path) {
        // A change within the clock's last tick keeps the time: move it on.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(2));
    };
    const struct {
        const char* name;
        std::function<void(const fs::path& path)> change; // after the cut was taken
        std::function<void(const fs::path& path)> changeWhileRead;
    } cases[] = {
        {"shrunk into the range", [](const fs::path& p) { fs::resize_file(p, 9'000'000); }, {}},
        {"grown", [](const fs::path& p) { fs::resize_file(p, kLength + 1); }, {}},
        {"rewritten in place, same size",
         [&](const fs::path& p) {
             cut_test::WriteFile(p, cut_test::Pattern(kLength, 5));
             later(p);
         },
         {}},
        {"only its time of writing", later, {}},
        {"another file under its name",
         [&](const fs::path& p) {
             cut_test::WriteFile(p.parent_path() / "other.mp3", song);
             fs::rename(p.parent_path() / "other.mp3", p);
         },
         {}},
        {"removed", [](const fs::path& p) { fs::remove(p); }, {}},
        {"shrunk while it is read", {}, [](const fs::path& p) { fs::resize_file(p, 5'000'000); }},
        {"grown while it is read", {}, [](const fs::path& p) { fs::resize_file(p, kLength + 1); }},
        {"written to while it is read", {}, later},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir / "song.mp3";
        cut_test::WriteFile(path, song);
        const SongCut cut = SongCut::Take(path, [&](std::int64_t) { return range; });
        ASSERT_EQ(cut.size(), range.count);
        if (c.change)
            c.change(path);
        bool changed = false;
        EXPECT_FALSE(ReadCut(cut, [&](std::span<const std::byte>) {
            if (c.changeWhileRead && !std::exchange(changed, true))
                c.changeWhileRead(path);
            return true;
        }));

        if (!c.change)
            continue;
        cut_test::WriteFile(path, song);
        const SongCut again = SongCut::Take(path, [&](std::int64_t) { return range; });
        c.change(path);
        EXPECT_FALSE(WriteCutToFile(dir / "cut.mp3", again));
        std::vector<std::string> left = Entries(dir.path());
        std::erase(left, "song.mp3");
        EXPECT_TRUE(left.empty()) << "no cut and no temporary file";
    }
}

// A child run as another user or under an address-space limit: POSIX only
// (Windows has neither the mode bits nor the limit).
#ifndef _WIN32
TEST(SongCut, UnreadableFileGivesNothing)
{
    TempDir dir;
    const auto song = cut_test::Pattern(1000, 3);
    cut_test::WriteFile(dir / "open.mp3", song);
    cut_test::WriteFile(dir / "closed.mp3", song);
    fs::permissions(dir / "open.mp3", fs::perms(0644));
    fs::permissions(dir / "closed.mp3", fs::perms(0600));
    if (!cut_test::IsRoot()) {
        fs::permissions(dir / "closed.mp3", fs::perms::none);
        EXPECT_TRUE(SongCut::Take(dir / "closed.mp3", kWholeFile).empty());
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

// A cut costs the memory of one copy step, whatever its size: a 300 MiB cut
// of a sparse song (patterns at the cut's two ends) is saved whole by a
// child that may map 256 MiB in all.
TEST(WriteCutToFile, CutLargerThanTheAddressSpaceLimitIsSavedWhole)
{
    TempDir dir;
    const LargeSong song(dir / "song.mp3");
    const auto result = cut_test::Run({"bash", "-c", "ulimit -v 262144 && exec \"$0\" save \"$1\" \"$2\" \"$3\" \"$4\"",
                                       ZEMBROT_CUT_TOOL, (dir / "cut.mp3").string(), song.path.string(),
                                       std::to_string(song.cut.offset), std::to_string(song.cut.count)});
    EXPECT_EQ(result.exitCode, 0);
    song.ExpectCutIn(dir / "cut.mp3");
}

// The same under a memory cgroup of 64 MiB, which counts what the program
// touches and the files' pages it keeps in memory alike. Root only.
TEST(WriteCutToFile, CutLargerThanTheMemoryCgroupIsSavedWhole)
{
    const MemoryCgroup group(64 << 20);
    if (!group.made())
        GTEST_SKIP() << "no memory cgroup can be made here: " << group.why();
    TempDir dir;
    const LargeSong song(dir / "song.mp3");
    const auto result = cut_test::Run({"bash", "-c", "echo $$ >\"$0\" && exec \"$1\" save \"$2\" \"$3\" \"$4\" \"$5\"",
                                       group.procsFile().string(), ZEMBROT_CUT_TOOL, (dir / "cut.mp3").string(),
                                       song.path.string(), std::to_string(song.cut.offset), std::to_string(song.cut.count)});
    EXPECT_EQ(result.exitCode, 0) << "killed for its memory? the group's peak: " << group.PeakBytes();
    song.ExpectCutIn(dir / "cut.mp3");
}

#endif

// A song a little over 2 GiB, sparse (no disk cost): patterns at the start,
// either side of 2^31 and at the end, holes (zeros) between. The ranges cut
// from it start and end at those edges; each case reads the whole file.
TEST(SongCut, SongOver2GiBKeepsItsRangeAtTheEdges)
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
        const SongCut cut = SongCut::Take(path, [&](std::int64_t length) {
            lengthSeen = length;
            return c.asked;
        });
        EXPECT_EQ(lengthSeen, kLength) << c.name;
        ASSERT_EQ(cut.size(), c.kept.count) << c.name;
        EXPECT_EQ(CutBytes(cut), expectedAt(c.kept.offset, c.kept.count)) << c.name;
    }
}

#ifndef _WIN32 // the address-space limit and the C library interposer are POSIX's
// Failures injected into read() by the C library interposer.
TEST(ReadCut, ReadFaults)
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
