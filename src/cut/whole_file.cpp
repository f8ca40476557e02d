#include "cut/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>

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
constexpr std::int32_t kWindowBytes = 256 * 1024;

#ifdef _WIN32
using FileStatus = struct _stat64;
int OpenForReading(const std::filesystem::path& path) { return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
int StatusOf(int fd, FileStatus* status) { return ::_fstat64(fd, status); }
bool IsRegular(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }
long long ReadSome(int fd, std::byte* into, std::int32_t n) { return ::_read(fd, into, static_cast<unsigned>(n)); }
void CloseFile(int fd) { ::_close(fd); }
#else
using FileStatus = struct stat;
// O_NONBLOCK so that a FIFO or a device cannot hang the open; it changes
// nothing for a regular file.
int OpenForReading(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
int StatusOf(int fd, FileStatus* status) { return ::fstat(fd, status); }
bool IsRegular(const FileStatus& status) { return S_ISREG(status.st_mode); }
long long ReadSome(int fd, std::byte* into, std::int32_t n) { return ::read(fd, into, static_cast<std::size_t>(n)); }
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
    // The program counts bytes in 32 bits; a larger file is not one it can cut.
    if (status.st_size <= 0 || status.st_size > std::numeric_limits<std::int32_t>::max())
        return {};
    const auto length = static_cast<std::int32_t>(status.st_size);

    const ByteRange wanted = keep(length);
    const std::int32_t first = std::clamp(wanted.offset, 0, length);
    const std::int32_t last = first + std::clamp(wanted.count, 0, length - first); // one past the kept bytes
    if (last == first)
        return {}; // nothing to keep, whatever the file holds

    // The kept bytes are what the file is read into: not enough memory for
    // them is an ordinary outcome here (an empty read), not the end.
    ByteBuffer kept = ByteBuffer::TryAllocate(last - first);
    if (kept.empty())
        return {};
    ByteBuffer window; // the bytes outside the range, a window at a time
    std::int32_t at = 0;
    while (at < length) {
        std::byte* into;
        std::int32_t want;
        if (at >= first && at < last) {
            // Kept bytes go straight to their place: no copy.
            into = kept.data() + (at - first);
            want = last - at;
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
        at += static_cast<std::int32_t>(n);
    }
    return kept;
}

ByteBuffer ReadWholeFile(const std::filesystem::path& path)
{
    return ReadWholeFile(path, [](std::int32_t length) { return ByteRange{0, length}; });
}
