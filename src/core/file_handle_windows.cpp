#include "core/file_handle.h"

#include "core/text_path.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// file_handle.h on Windows: the C runtime's descriptors, over the system's
// own handles where the C runtime says too little (which file, its time).

namespace {

// What the C runtime says of an open regular file; nothing when it is not one.
std::optional<struct _stat64> RegularStat(const FileHandle& file)
{
    struct _stat64 st{};
    if (!file.IsOpen() || ::_fstat64(file.Get(), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)
        return std::nullopt;
    return st;
}

HANDLE SystemHandle(const FileHandle& file)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(file.Get()));
}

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

} // namespace

FileHandle::~FileHandle()
{
    if (fd_ >= 0)
        ::_close(fd_);
}

// The C runtime hands the name to the system as it is: a long one needs its prefix here.
FileHandle OpenForReading(const std::filesystem::path& path)
{
    return FileHandle(::_wopen(SystemPath(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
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
    // One call reads at most what an unsigned int counts.
    const auto want = static_cast<unsigned>(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
    std::int64_t got;
    do
        got = ::_read(fd, into, want);
    while (got < 0 && errno == EINTR);
    return got;
}

std::int64_t SeekTo(int fd, std::int64_t offset, int whence)
{
    return ::_lseeki64(fd, offset, whence);
}

// The system takes no such hint for a descriptor.
void AdviseSequentialRead(const FileHandle&, std::int64_t, std::int64_t) noexcept {}

std::optional<FileIdentity> FileIdentity::Of(const FileHandle& file)
{
    if (!RegularStat(file))
        return std::nullopt;
    FileIdentity identity;
    if (!IndexOf(SystemHandle(file), &identity.device_, &identity.inode_))
        return std::nullopt;
    return identity;
}

// The handle's own identity, as on POSIX: the song may have been renamed since it was opened.
bool FileIdentity::IsFile(const std::filesystem::path& path) const
{
    // No access asked: only the file's attributes are read, whoever holds it open.
    HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    std::uint64_t volume = 0, index = 0;
    const bool known = IndexOf(handle, &volume, &index);
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    return known && volume == device_ && index == inode_;
}

// The C runtime's stat counts whole seconds: the system's own time is finer.
std::optional<FileVersion> FileVersion::Of(const FileHandle& file)
{
    const auto st = RegularStat(file);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!st || !::GetFileInformationByHandle(SystemHandle(file), &info))
        return std::nullopt;
    FileVersion version;
    version.device = info.dwVolumeSerialNumber;
    version.file = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    version.size = static_cast<std::int64_t>(st->st_size);
    const std::uint64_t ticks =
        (std::uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
    version.modifiedNs = static_cast<std::int64_t>(ticks); // 100 ns units
    return version;
}
