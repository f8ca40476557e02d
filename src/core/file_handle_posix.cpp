/*
 * Implements the file-handle interface with POSIX calls: descriptors are opened read-only and
 * non-blocking, and the handle's destructor closes them. RegularStat is the shared gate. Size,
 * identity and version each come from one fstat and give nothing unless the descriptor is open on
 * a regular file. Identity pairs device and inode. Version adds the size and the modification time
 * in nanoseconds.
 */
#include "core/file_handle.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// file_handle.h on POSIX systems: descriptors, stat and the file's inode.

namespace {

// What the system says of an open regular file; nothing when it is not one.
std::optional<struct stat> RegularStat(const FileHandle& file)
{
    struct stat st{};
    // IsOpen is checked first so that fstat never sees -1; directories, pipes and devices fail
    // S_ISREG.
    if (!file.IsOpen() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st;
}

} // namespace

FileHandle::~FileHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FileHandle OpenForReading(const std::filesystem::path& path)
{
    // O_CLOEXEC keeps the descriptor from being inherited by programs the process starts; a failed
    // open yields -1, which IsOpen reports as closed.
    return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

std::optional<std::int64_t> RegularFileSize(const FileHandle& file)
{
    const auto st = RegularStat(file);
    if (!st)
        return std::nullopt;
    return static_cast<std::int64_t>(st->st_size);
}

std::int64_t ReadSome(int fd, void* into, std::size_t n)
{
    std::int64_t got;
    do
        got = ::read(fd, into, n);
    while (got < 0 && errno == EINTR);
    return got;
}

std::int64_t SeekTo(int fd, std::int64_t offset, int whence)
{
    return ::lseek(fd, static_cast<off_t>(offset), whence);
}

void AdviseSequentialRead(const FileHandle& file, std::int64_t offset, std::int64_t length) noexcept
{
#ifdef POSIX_FADV_SEQUENTIAL // not every POSIX system takes the hint
    ::posix_fadvise(file.Get(), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_SEQUENTIAL);
#else
    (void)file, (void)offset, (void)length;
#endif
}

std::optional<FileIdentity> FileIdentity::Of(const FileHandle& file)
{
    const auto st = RegularStat(file);
    if (!st)
        return std::nullopt;
    FileIdentity identity;
    identity.device_ = static_cast<std::uint64_t>(st->st_dev);
    identity.inode_ = static_cast<std::uint64_t>(st->st_ino);
    return identity;
}

// The descriptor's own identity: the song may have been renamed since it was opened.
bool FileIdentity::IsFile(const std::filesystem::path& path) const
{
    struct stat st{};
    // stat follows symbolic links, so a link to the open file matches; a path that no longer
    // exists gives false.
    return ::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == device_ &&
           static_cast<std::uint64_t>(st.st_ino) == inode_;
}

std::optional<FileVersion> FileVersion::Of(const FileHandle& file)
{
    const auto st = RegularStat(file);
    if (!st)
        return std::nullopt;
    FileVersion version;
    version.device = static_cast<std::uint64_t>(st->st_dev);
    version.file = static_cast<std::uint64_t>(st->st_ino);
    version.size = static_cast<std::int64_t>(st->st_size);
    // For example, tv_sec 5 and tv_nsec 250 give 5000000250.
    version.modifiedNs = static_cast<std::int64_t>(st->st_mtim.tv_sec) * 1'000'000'000 + st->st_mtim.tv_nsec;
    return version;
}
