#include "cut/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The bytes outside the kept range are read this many at a time: large enough
// for few system calls, small enough to stay in the cache.
constexpr std::int64_t kWindowBytes = 256 * 1024;
// One read asks for at most this many bytes: a cut can pass what one call
// takes (2^31 − 4096 bytes on Linux, 2^31 − 1 on Windows).
constexpr std::int64_t kMostPerRead = std::int64_t{1} << 30;

#ifdef _WIN32
using FileStatus = struct _stat64;
int OpenForReading(const std::filesystem::path& path) { return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
int StatusOf(int fd, FileStatus* status) { return ::_fstat64(fd, status); }
bool IsRegular(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }
long long ReadSome(int fd, std::byte* into, std::int64_t n) { return ::_read(fd, into, static_cast<unsigned>(n)); }
void CloseFile(int fd) { ::_close(fd); }
#else
using FileStatus = struct stat;
// O_NONBLOCK so that a FIFO or a device cannot hang the open; it changes
// nothing for a regular file.
int OpenForReading(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
int StatusOf(int fd, FileStatus* status) { return ::fstat(fd, status); }
bool IsRegular(const FileStatus& status) { return S_ISREG(status.st_mode); }
long long ReadSome(int fd, std::byte* into, std::int64_t n) { return ::read(fd, into, static_cast<std::size_t>(n)); }
void CloseFile(int fd) { ::close(fd); }
#endif

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            CloseFile(fd_);
    }
    [[nodiscard]] int get() const noexcept { return fd_; }

private:
    int fd_;
};

} // namespace

ByteBuffer ReadWholeFile(const std::filesystem::path& path, const RangeOfLength& keep)
{
    if (path.empty())
        return {};
    const FileDescriptor file(OpenForReading(path));
    if (file.get() < 0)
        return {};

    FileStatus status{};
    if (StatusOf(file.get(), &status) != 0 || !IsRegular(status))
        return {};
    if (status.st_size <= 0)
        return {};
    const auto length = static_cast<std::int64_t>(status.st_size);

    const ByteRange wanted = keep(length);
    const std::int64_t first = std::clamp<std::int64_t>(wanted.offset, 0, length);
    const std::int64_t last = first + std::clamp<std::int64_t>(wanted.count, 0, length - first); // one past the kept bytes
    if (last == first)
        return {}; // nothing to keep, whatever the file holds

    // The kept bytes are what the file is read into: not enough memory for
    // them is an ordinary outcome here (an empty read), not the end.
    ByteBuffer kept = ByteBuffer::TryAllocate(last - first);
    if (kept.empty())
        return {};
    ByteBuffer window; // the bytes outside the range, a window at a time
    std::int64_t at = 0;
    while (at < length) {
        std::byte* into;
        std::int64_t want;
        if (at >= first && at < last) {
            // Kept bytes go straight to their place: no copy.
            into = kept.data() + (at - first);
            want = std::min(last - at, kMostPerRead);
        } else {
            if (window.empty()) {
                window = ByteBuffer::TryAllocate(kWindowBytes);
                if (window.empty())
                    return {};
            }
            into = window.data();
            want = std::min((at < first ? first : length) - at, kWindowBytes);
        }
        const long long n = ReadSome(file.get(), into, want);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        if (n == 0)
            return {}; // the file shrank while it was read: not the song it was
        at += n;
    }
    return kept;
}

ByteBuffer ReadWholeFile(const std::filesystem::path& path)
{
    return ReadWholeFile(path, [](std::int64_t length) { return ByteRange{0, length}; });
}
