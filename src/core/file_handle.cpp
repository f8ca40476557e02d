#include "core/file_handle.h"

#include "core/text_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
using StatBuffer = struct _stat64;
// The C runtime hands the name to the system as it is: a long one needs its prefix here.
int OpenReadOnly(const std::filesystem::path& path)
{
    return ::_wopen(SystemPath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int CloseFd(int fd) { return ::_close(fd); }
int StatFd(int fd, StatBuffer* st) { return ::_fstat64(fd, st); }
bool IsRegular(const StatBuffer& st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
std::int64_t ReadFd(int fd, void* into, std::size_t n)
{
    // One call reads at most what an unsigned int counts.
    const auto want = static_cast<unsigned>(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
    return ::_read(fd, into, want);
}
std::int64_t SeekFd(int fd, std::int64_t offset, int whence) { return ::_lseeki64(fd, offset, whence); }
// Windows' stat has no inode number; its file index is one, per volume.
bool IndexOf(HANDLE handle, std::uint64_t* volume, std::uint64_t* index)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info))
        return false;
    *volume = info.dwVolumeSerialNumber;
    *index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}
bool IdentityOf(int fd, const StatBuffer&, std::uint64_t* volume, std::uint64_t* index)
{
    return IndexOf(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), volume, index);
}
// The C runtime's stat counts whole seconds: the system's own time is finer.
bool VersionOf(int fd, const StatBuffer& st, FileVersion* version)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), &info))
        return false;
    version->device = info.dwVolumeSerialNumber;
    version->file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    version->size = static_cast<std::int64_t>(st.st_size);
    const std::uint64_t ticks = (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    version->modifiedNs = static_cast<std::int64_t>(ticks); // 100 ns units
    return true;
}
// The handle's own identity, as on POSIX: the song may have been renamed since it was opened.
bool SameFile(std::uint64_t volume, std::uint64_t index, const std::filesystem::path& other)
{
    // No access asked: only the file's attributes are read, whoever holds it open.
    HANDLE handle = ::CreateFileW(SystemPath(other).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::uint64_t otherVolume = 0, otherIndex = 0;
    const bool known = IndexOf(handle, &otherVolume, &otherIndex);
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    return known && otherVolume == volume && otherIndex == index;
}
#else
using StatBuffer = struct stat;
int OpenReadOnly(const std::filesystem::path& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }
int CloseFd(int fd) { return ::close(fd); }
int StatFd(int fd, StatBuffer* st) { return ::fstat(fd, st); }
bool IsRegular(const StatBuffer& st) { return S_ISREG(st.st_mode); }
std::int64_t ReadFd(int fd, void* into, std::size_t n) { return ::read(fd, into, n); }
std::int64_t SeekFd(int fd, std::int64_t offset, int whence) { return ::lseek(fd, static_cast<off_t>(offset), whence); }
bool IdentityOf(int, const StatBuffer& st, std::uint64_t* device, std::uint64_t* inode)
{
    *device = static_cast<std::uint64_t>(st.st_dev);
    *inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}
bool VersionOf(int, const StatBuffer& st, FileVersion* version)
{
    version->device = static_cast<std::uint64_t>(st.st_dev);
    version->file = static_cast<std::uint64_t>(st.st_ino);
    version->size = static_cast<std::int64_t>(st.st_size);
    version->modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return true;
}
// The descriptor's own identity: the song may have been renamed since it was opened.
bool SameFile(std::uint64_t device, std::uint64_t inode, const std::filesystem::path& other)
{
    StatBuffer st{};
    return ::stat(other.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == device &&
           static_cast<std::uint64_t>(st.st_ino) == inode;
}
#endif

} // namespace

FileHandle::~FileHandle()
{
    if (fd_ >= 0)
        CloseFd(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other)
        FileHandle old(std::exchange(fd_, std::exchange(other.fd_, -1)));
    return *this;
}

FileHandle OpenForReading(const std::filesystem::path& path)
{
    return FileHandle(OpenReadOnly(path));
}

std::optional<std::int64_t> RegularFileSize(const FileHandle& file)
{
    StatBuffer st{};
    if (!file.IsOpen() || StatFd(file.Get(), &st) != 0 || !IsRegular(st))
        return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t ReadSome(int fd, void* into, std::size_t n)
{
    std::int64_t got;
    do
        got = ReadFd(fd, into, n);
    while (got < 0 && errno == EINTR);
    return got;
}

std::int64_t SeekTo(int fd, std::int64_t offset, int whence)
{
    return SeekFd(fd, offset, whence);
}

std::optional<FileIdentity> FileIdentity::Of(const FileHandle& file)
{
    StatBuffer st{};
    if (!file.IsOpen() || StatFd(file.Get(), &st) != 0 || !IsRegular(st))
        return std::nullopt;
    FileIdentity identity;
    if (!IdentityOf(file.Get(), st, &identity.device_, &identity.inode_))
        return std::nullopt;
    return identity;
}

bool FileIdentity::IsFile(const std::filesystem::path& path) const
{
    return SameFile(device_, inode_, path);
}

std::optional<FileVersion> FileVersion::Of(const FileHandle& file)
{
    StatBuffer st{};
    FileVersion version;
    if (!file.IsOpen() || StatFd(file.Get(), &st) != 0 || !IsRegular(st) || !VersionOf(file.Get(), st, &version))
        return std::nullopt;
    return version;
}

void AdviseSequentialRead(const FileHandle& file, std::int64_t offset, std::int64_t length) noexcept
{
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(file.Get(), static_cast<off_t>(offset), static_cast<off_t>(length), POSIX_FADV_SEQUENTIAL);
#else
    (void)file, (void)offset, (void)length;
#endif
}

const char* ErrnoText(int error) noexcept
{
    return std::strerror(error);
}
