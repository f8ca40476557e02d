/*
 * Gives the file tests scratch folders, reproducible byte patterns, a running hash and whole-file
 * reads and writes. Outside Windows, it also spawns a child process with its standard output
 * captured. The POSIX helpers Fd and SpawnActions own a descriptor and a spawn action list and
 * release them on scope exit, so Run can throw through Fail at any step and still close what it
 * opened. TempDir's destructor gives owner permissions back to directories before removing the
 * tree, because tests may take them away. AsUnprivileged builds on IsRoot to prefix a command so
 * that Run starts it as the user nobody.
 */
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <random>
#else
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace cut_test {

namespace {

#ifndef _WIN32
// Owns one POSIX file descriptor, -1 meaning none; copying is deleted so two owners never close
// the same descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    // Setting fd_ to -1 after closing makes a second reset, or the destructor after a reset, do
    // nothing.
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    [[nodiscard]] int get() const { return fd_; }

private:
    int fd_ = -1;
};

// Destroys the action list on every way out of Run, including a failed spawn.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Turns the current errno into a std::system_error with the given label, so errno must be set
// before the call, as Run does with posix_spawnp's returned code.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}
#endif

} // namespace

TempDir::TempDir()
{
#ifdef _WIN32
    // Draws random suffixes until create_directory reports a new folder; it returns false when the
    // name already exists.
    std::random_device random;
    do
        path_ = fs::temp_directory_path() / ("zembrot-cut-" + std::to_string(random()));
    while (!fs::create_directory(path_));
#else
    // mkdtemp rewrites the trailing XXXXXX in place, so name must be a writable buffer ending in
    // exactly that template.
    std::string name = (fs::temp_directory_path() / "zembrot-cut-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr)
        Fail("mkdtemp");
    path_ = name;
    // mkdtemp creates the folder owner-only; widening it lets a child running as another user (see
    // AsUnprivileged) reach the files inside.
    fs::permissions(path_, fs::perms(0755));
#endif
}

TempDir::~TempDir()
{
    // Tests take permissions away; give them back so everything can go.
    std::error_code error;
    // Only error_code overloads are used so the destructor never throws; the first error ends the
    // walk and remove_all then removes what it can.
    for (auto it = fs::recursive_directory_iterator(path_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Symlinked directories are skipped so no permissions change outside the tree.
        if (it->is_directory(error) && !it->is_symlink(error))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    // The iterator yields only entries below path_, so the root's own permissions are restored
    // here.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(path_, error);
}

// Adding 1 before the multiply keeps index 0 from contributing a zero term; the mix of multiplies
// and xor-shifts ends by keeping the top 8 bits.
std::byte PatternByte(std::uint32_t index, std::uint32_t seed)
{
    std::uint32_t x = ((index + 1) * 2654435761u) ^ (seed * 0x9E3779B9u);
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<std::byte>(x >> 24);
}

// Element i equals PatternByte(i, seed), so a test can check any single byte without the vector;
// indices past 2^32 wrap through the cast.
std::vector<std::byte> Pattern(std::size_t size, std::uint32_t seed)
{
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = PatternByte(static_cast<std::uint32_t>(i), seed);
    return bytes;
}

// Each byte is xored in and the result multiplied modulo 2^64; passing an earlier result continues
// over split buffers, e.g. Hash(ab) equals Hash(b, Hash(a)).
std::uint64_t Hash(const std::byte* bytes, std::size_t size, std::uint64_t hash)
{
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ static_cast<std::uint8_t>(bytes[i])) * 1099511628211u;
    return hash;
}

void WriteFile(const fs::path& path, const std::vector<std::byte>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // flush returns the stream, whose state also records a failed write, so this one check covers
    // both.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::byte> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    // istreambuf_iterator copies raw characters with no whitespace skipping; the extra parentheses
    // stop the line parsing as a function declaration.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::transform(chars.begin(), chars.end(), bytes.begin(), [](char c) { return static_cast<std::byte>(c); });
    return bytes;
}

std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

#ifndef _WIN32
unsigned ModeOf(const fs::path& path)
{
    // Masks to the twelve mode bits, set-ID and sticky bits included, so results compare directly
    // with octal literals.
    return static_cast<unsigned>(fs::status(path).permissions()) & 07777u;
}

RunResult Run(const std::vector<std::string>& args)
{
    int ends[2];
    // O_CLOEXEC keeps both pipe ends out of the child; dup2 onto standard output makes a
    // descriptor without that flag, so only standard output survives exec.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        Fail("pipe2");
    Fd readEnd(ends[0]);
    Fd writeEnd(ends[1]);

    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawnp returns its error instead of setting errno, so it is copied into errno before
    // Fail reads it.
    if (const int error = ::posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ); error != 0) {
        errno = error;
        Fail("posix_spawnp " + args.front());
    }
    // The parent must drop its write end, otherwise read below never sees end-of-file while a
    // writer stays open.
    writeEnd.reset();

    RunResult result;
    char chunk[4096];
    // Reads to end-of-file, retrying only on EINTR; any other error ends the loop with what was
    // collected so far.
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), chunk, sizeof chunk);
        if (n > 0)
            result.output.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    int status = 0;
    // Output is drained before waiting so a child that fills the pipe is not left blocked; waitpid
    // is retried when a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool IsRoot() { return ::geteuid() == 0; }

std::vector<std::string> AsUnprivileged(std::vector<std::string> args)
{
    if (!IsRoot())
        return args;
    const std::string runuser = ZEMBROT_RUNUSER;
    // A missing runuser path or no nobody account gives an empty command.
    if (runuser.empty() || ::getpwnam("nobody") == nullptr)
        return {};
    // The -- keeps the prefixing program from reading the test's own arguments as options.
    args.insert(args.begin(), {runuser, "-u", "nobody", "--"});
    return args;
}
#endif

} // namespace cut_test
