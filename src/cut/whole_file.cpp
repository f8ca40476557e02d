#include "cut/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/long_work.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The range is read this many bytes at a time: few system calls, and progress
// and a request to stop are seen several times a second even on a slow medium.
constexpr std::int64_t kReadStep = 4 * 1024 * 1024;

#ifdef _WIN32
using FileStatus = struct _stat64;
int OpenForReading(const std::filesystem::path& path) { return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }
int StatusOf(int fd, FileStatus* status) { return ::_fstat64(fd, status); }
bool IsRegular(const FileStatus& status) { return (status.st_mode & _S_IFMT) == _S_IFREG; }
long long ReadSome(int fd, std::byte* into, std::int64_t n) { return ::_read(fd, into, static_cast<unsigned>(n)); }
long long SeekFile(int fd, std::int64_t offset) { return ::_lseeki64(fd, offset, SEEK_SET); }
void CloseFile(int fd) { ::_close(fd); }
#else
using FileStatus = struct stat;
// O_NONBLOCK so that a FIFO or a device cannot hang the open; it changes
// nothing for a regular file.
int OpenForReading(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
int StatusOf(int fd, FileStatus* status) { return ::fstat(fd, status); }
bool IsRegular(const FileStatus& status) { return S_ISREG(status.st_mode); }
long long ReadSome(int fd, std::byte* into, std::int64_t n) { return ::read(fd, into, static_cast<std::size_t>(n)); }
long long SeekFile(int fd, std::int64_t offset)
{
    if (offset > std::numeric_limits<off_t>::max())
        return -1;
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
}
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

ByteBuffer ReadFileRange(const std::filesystem::path& path, const RangeOfLength& keep, WorkProgress* progress)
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
    if (progress)
        progress->SetTotalBytes(last - first);

    // The kept bytes are what the file is read into: not enough memory for
    // them is an ordinary outcome here (an empty read), not the end.
    ByteBuffer kept = ByteBuffer::TryAllocate(last - first);
    if (kept.empty() || SeekFile(file.get(), first) != first)
        return {};
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(file.get(), first, last - first, POSIX_FADV_SEQUENTIAL);
#endif
    for (std::int64_t at = first; at < last;) {
        if (progress && progress->StopRequested())
            return {};
        const long long n = ReadSome(file.get(), kept.data() + (at - first), std::min(last - at, kReadStep));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        if (n == 0)
            return {}; // the file shrank while it was read: not the song it was
        at += n;
        if (progress)
            progress->AddDoneBytes(n);
    }
    return kept;
}

ByteBuffer ReadWholeFile(const std::filesystem::path& path)
{
    return ReadFileRange(path, [](std::int64_t length) { return ByteRange{0, length}; });
}
