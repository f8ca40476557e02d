/*
 * Tests WriteBytesToFile and WriteCutToFile by writing into a fresh TempDir, then checking the
 * target's bytes and the folder's entries, so that no temporary file may be left beside the
 * target. Each failure case checks that the old content and the old directory listing survive
 * unchanged. The POSIX-only tests cover several cases: the mode of a replaced file and writes
 * through symbolic links; FIFOs and devices; a file size limit set in a forked child; an fsync
 * failure injected by fiu-run; and a folder that an unprivileged user may not write to.
 */
#include "cut/song_cut.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using cut_test::Entries;
using cut_test::ReadFile;
using cut_test::TempDir;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

#ifndef _WIN32
// Sets the process-wide umask for its own lifetime and restores the previous mask on destruction;
// copying is deleted so the restore happens exactly once.
class Umask {
public:
    // ::umask returns the mask it replaces, which the destructor puts back.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};
#endif

TEST(WriteBytesToFile, WritesExactlyTheBytesAndLeavesNoTemporaryFile)
{
    const auto bytes = cut_test::Pattern(100'000, 2);
    const struct {
        const char* name;
        std::vector<std::byte> old; // empty: no file before
        std::vector<std::byte> next;
    } cases[] = {
        {"new file", {}, bytes},
        {"replaces a longer file", cut_test::Pattern(300'000, 9), bytes},
        {"replaces a shorter file", cut_test::Pattern(10, 9), bytes},
        {"empty cut", cut_test::Pattern(10, 9), {}},
    };
    // Each case gets its own TempDir, so a leftover from one case cannot show up in the next, and
    // SCOPED_TRACE tags any failure with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path target = dir / "cut.mp3";
        // An empty old vector means no file exists before the write, so only the first case
        // creates the target.
        if (!c.old.empty())
            cut_test::WriteFile(target, c.old);
        EXPECT_TRUE(WriteBytesToFile(target, c.next));
        EXPECT_EQ(ReadFile(target), c.next);
        // The target must be the only entry, so any temporary file the writer used next to it must
        // be gone.
        EXPECT_EQ(Entries(dir.path()), Names{"cut.mp3"});
    }
}

// Modes, links, FIFOs and devices, a child with a file size limit or with
// faults injected, another user: POSIX's. Windows' own (read-only files,
// files held open) are in tests/windows/files_test.cpp.
#ifndef _WIN32
TEST(WriteBytesToFile, ReplacedFileKeepsItsMode)
{
    const Umask mask(022); // so a mode that survives was set, not merely created
    // Modes such as 0666 carry bits the 022 umask would clear, so finding them afterwards shows
    // the writer restored the mode rather than creating the file anew.
    for (const unsigned mode : {0640u, 0666u, 0604u, 0700u}) {
        TempDir dir;
        const fs::path target = dir / "cut.mp3";
        cut_test::WriteFile(target, cut_test::Pattern(50, 1));
        fs::permissions(target, fs::perms(mode));
        EXPECT_TRUE(WriteBytesToFile(target, cut_test::Pattern(70, 2)));
        // std::oct makes a failing mode print in octal, the way it is written above.
        EXPECT_EQ(cut_test::ModeOf(target), mode) << std::oct << mode;
    }
    TempDir dir;
    EXPECT_TRUE(WriteBytesToFile(dir / "new.mp3", cut_test::Pattern(70, 2)));
    EXPECT_EQ(cut_test::ModeOf(dir / "new.mp3"), 0644u) << "a new file gets 0666 less the umask";
}

TEST(WriteBytesToFile, SymbolicLinkStaysALinkToTheUpdatedFile)
{
    const auto bytes = cut_test::Pattern(5000, 4);
    const struct {
        const char* name;
        fs::path linkTarget; // relative to the link's folder unless absolute
        bool otherFolder;
    } cases[] = {
        {"relative link", "song.mp3", false},
        {"absolute link into another folder", "", true},
        {"link to a link", "middle.mp3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir other;
        // In the other-folder case the real file lives in a second TempDir and the link stores
        // that path itself.
        const fs::path real = c.otherFolder ? other / "song.mp3" : dir / "song.mp3";
        cut_test::WriteFile(real, cut_test::Pattern(9000, 8));
        // pointsTo is the link's text, which read_symlink must return unchanged after the write.
        fs::path pointsTo = c.otherFolder ? real : c.linkTarget;
        // This builds link.mp3 pointing to middle.mp3, which points to song.mp3, so the write must
        // follow two links to reach the real file.
        if (c.linkTarget == "middle.mp3")
            fs::create_symlink("song.mp3", dir / "middle.mp3");
        fs::create_symlink(pointsTo, dir / "link.mp3");
        // The snapshot lets the test check that the link was not replaced by a regular file and
        // that nothing was added beside it.
        const Names before = Entries(dir.path());

        EXPECT_TRUE(WriteBytesToFile(dir / "link.mp3", bytes));
        EXPECT_TRUE(fs::is_symlink(dir / "link.mp3"));
        EXPECT_EQ(fs::read_symlink(dir / "link.mp3"), pointsTo);
        EXPECT_EQ(ReadFile(real), bytes);
        EXPECT_EQ(Entries(dir.path()), before);
        // The other folder must still hold only the song, so no temporary file may be left next to
        // the real file either.
        EXPECT_EQ(Entries(other.path()), c.otherFolder ? Names{"song.mp3"} : Names{});
    }
}

#endif

TEST(WriteBytesToFile, RefusesWhatIsNotARegularFile)
{
    const auto bytes = cut_test::Pattern(100, 4);
    // An empty path must be refused before anything touches the disk.
    EXPECT_FALSE(WriteBytesToFile({}, bytes)) << "empty path";

    TempDir dir;
    fs::create_directory(dir / "folder");
    cut_test::WriteFile(dir / "folder" / "inside", bytes);
    struct Case {
        fs::path target;
        fs::file_type type;
    };
    // Each target is paired with the type it must still have after the refused write, so the
    // writer must neither replace it nor create anything there.
    std::vector<Case> cases = {
        {dir / "folder", fs::file_type::directory},
        {dir / "no-such-folder" / "cut.mp3", fs::file_type::not_found},
    };
#ifndef _WIN32
    fs::create_symlink("folder", dir / "folder-link");
    // ASSERT stops the test if the FIFO cannot be made, since the cases below rely on it.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    // fs::status follows the link, so a link to a folder must still report a directory.
    cases.push_back({dir / "folder-link", fs::file_type::directory});
    cases.push_back({dir / "fifo", fs::file_type::fifo});
    // A node of the harmless null device, made here (only root may).
    if (::mknod((dir / "device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        cases.push_back({dir / "device", fs::file_type::character});
#endif
    const Names before = Entries(dir.path());

    for (const auto& c : cases) {
        EXPECT_FALSE(WriteBytesToFile(c.target, bytes)) << c.target;
        EXPECT_EQ(fs::status(c.target).type(), c.type) << c.target;
    }
    EXPECT_EQ(Entries(dir.path()), before);
    // The folder's own content must be left alone as well.
    EXPECT_EQ(Entries(dir / "folder"), Names{"inside"});
}

#ifndef _WIN32
// The disk fills: the file size limit stops the temporary file at `limit` bytes.
TEST(WriteBytesToFile, FullDiskKeepsTheOldFile)
{
    const auto old = cut_test::Pattern(1000, 6);
    const auto next = cut_test::Pattern(100'000, 7);
    const struct {
        // The RLIMIT_FSIZE value in bytes, applied only in the child.
        rlim_t limit;
        // Whether the write must succeed and replace the old file.
        bool saved;
    } cases[] = {
        {0, false},           // the first write fails
        {4096, false},        // a short write, then EFBIG: reported as a partial success
        {next.size(), true},  // everything fits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit);
        TempDir dir;
        const fs::path target = dir / "cut.mp3";
        cut_test::WriteFile(target, old);

        cut_test::WriteFile(dir / "song.mp3", next);
        // The range callback gets the song's length and asks for all of it, from 0 to length, so
        // the cut's bytes equal next.
        const SongCut cut = SongCut::Take(dir / "song.mp3", [](std::int64_t length) { return ByteRange{0, length}; });
        // The bytes as given, and a cut copied from its song.
        for (const bool fromSong : {false, true}) {
            SCOPED_TRACE(fromSong ? "cut of a song" : "bytes");
            // The child process alone takes the file size limit and the ignored signal, so the
            // test process keeps writing files freely.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing
                // the child.
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{c.limit, c.limit};
                // Exit code 3 marks a failed setrlimit, distinct from 0 (saved) and 1 (refused),
                // so the status check below catches it.
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(3);
                ::_exit((fromSong ? WriteCutToFile(target, cut) : WriteBytesToFile(target, next)) ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // A child killed by a signal fails here rather than being counted as a refusal.
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.saved ? 0 : 1);
            EXPECT_EQ(ReadFile(target), c.saved ? next : old);
            EXPECT_EQ(Entries(dir.path()), (Names{"cut.mp3", "song.mp3"}));
            // The old content is restored so the second pass, with fromSong true, starts from the
            // same file.
            cut_test::WriteFile(target, old);
        }
    }
}

// fsync fails (as on a disk that reports the error late): the save must fail.
TEST(WriteBytesToFile, FailedSyncKeepsTheOldFile)
{
    // ZEMBROT_FIU_RUN is an empty string when fiu-run was not found, which skips the test.
    const std::string fiuRun = ZEMBROT_FIU_RUN;
    if (fiuRun.empty())
        GTEST_SKIP() << "fiu-run not installed";
    TempDir dir;
    TempDir sources;
    const auto old = cut_test::Pattern(1000, 6);
    const auto next = cut_test::Pattern(20'000, 7);
    cut_test::WriteFile(dir / "cut.mp3", old);
    cut_test::WriteFile(sources / "next", next);

    const auto run = [&](const char* failure) {
        // Runs the cut tool's write command under fiu-run with the given failure point, copying
        // the source file onto cut.mp3; the tool's exit code reports whether it saved.
        return cut_test::Run({fiuRun, "-x", "-f", "", "-c", failure, ZEMBROT_CUT_TOOL, "write",
                              (dir / "cut.mp3").string(), (sources / "next").string()});
    };
    // With fsync failing, the tool must exit with 1, keep the old bytes and leave no temporary
    // file.
    EXPECT_EQ(run("enable name=posix/io/sync/fsync").exitCode, 1);
    EXPECT_EQ(ReadFile(dir / "cut.mp3"), old);
    EXPECT_EQ(Entries(dir.path()), Names{"cut.mp3"});

    // The same run with a failure point that is never hit saves.
    EXPECT_EQ(run("enable name=posix/io/sync/unused").exitCode, 0);
    EXPECT_EQ(ReadFile(dir / "cut.mp3"), next);
}

TEST(WriteBytesToFile, ReadOnlyFolderRefusesAndKeepsTheOldFile)
{
    const auto old = cut_test::Pattern(1000, 6);
    const auto next = cut_test::Pattern(3000, 7);
    TempDir dir;
    fs::create_directory(dir / "locked");
    fs::create_directory(dir / "open");
    // Writable itself, but no temporary file can go beside it.
    cut_test::WriteFile(dir / "locked" / "old.mp3", old);
    // The file itself is writable by everyone, so any refusal must come from the folder's
    // permission.
    fs::permissions(dir / "locked" / "old.mp3", fs::perms(0666));
    fs::permissions(dir / "open", fs::perms(0777));

    // Root ignores a folder's write permission, so as root the check runs the tool as an
    // unprivileged user instead.
    if (!cut_test::IsRoot()) {
        // 0555 forbids creating entries, so neither a new file nor a temporary file beside old.mp3
        // can be made.
        fs::permissions(dir / "locked", fs::perms(0555));
        EXPECT_FALSE(WriteBytesToFile(dir / "locked" / "new.mp3", next));
        EXPECT_FALSE(WriteBytesToFile(dir / "locked" / "old.mp3", next));
    } else {
        fs::permissions(dir / "locked", fs::perms(0755)); // root's; nobody may not write
        cut_test::WriteFile(dir / "next", next);
        // The source must be readable by the unprivileged user.
        fs::permissions(dir / "next", fs::perms(0644));
        const auto asNobody = [&](const fs::path& target) {
            return cut_test::AsUnprivileged({ZEMBROT_CUT_TOOL, "write", target.string(), (dir / "next").string()});
        };
        // An empty command means there is no way to switch users here.
        if (asNobody(dir / "open" / "new.mp3").empty())
            GTEST_SKIP() << "no way to run as an unprivileged user";
        // The same user saves into a folder open to it: only the permission differs.
        if (cut_test::Run(asNobody(dir / "open" / "new.mp3")).exitCode != 0)
            GTEST_SKIP() << "the helper does not run as nobody (build folder not reachable?)";
        ASSERT_EQ(ReadFile(dir / "open" / "new.mp3"), next);

        // Exit code 1 is the tool's refusal, for both a new file and a replaced one.
        EXPECT_EQ(cut_test::Run(asNobody(dir / "locked" / "new.mp3")).exitCode, 1);
        EXPECT_EQ(cut_test::Run(asNobody(dir / "locked" / "old.mp3")).exitCode, 1);
    }
    // In both branches the locked folder and its file must be left as they were.
    EXPECT_EQ(Entries(dir / "locked"), Names{"old.mp3"});
    EXPECT_EQ(ReadFile(dir / "locked" / "old.mp3"), old);
}
#endif

} // namespace
