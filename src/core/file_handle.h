#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

// Reading files by descriptor. How differs by platform: file_handle_posix.cpp
// and file_handle_windows.cpp; file_handle.cpp holds what they share.

// Owns a read-only file descriptor and closes it once.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) noexcept : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    [[nodiscard]] int Get() const noexcept { return fd_; }
    [[nodiscard]] bool IsOpen() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Opens path for reading only; closed (IsOpen() false) on failure, errno says why.
// A FIFO or a device cannot hang the open.
[[nodiscard]] FileHandle OpenForReading(const std::filesystem::path& path);

// The size of an open regular file in bytes; nothing when it is not one.
[[nodiscard]] std::optional<std::int64_t> RegularFileSize(const FileHandle& file);

// Reads up to n bytes from an open descriptor; the count read, 0 at the end,
// -1 on error (errno set; EINTR is retried here).
[[nodiscard]] std::int64_t ReadSome(int fd, void* into, std::size_t n);

// Moves a descriptor's read position as lseek does, in 64 bits; the new position, or -1.
[[nodiscard]] std::int64_t SeekTo(int fd, std::int64_t offset, int whence);

// Tells the system the bytes from offset on will be read once, in order, so it
// reads ahead further; a hint only, where the system takes one.
void AdviseSequentialRead(const FileHandle& file, std::int64_t offset, std::int64_t length) noexcept;

// Which file an open handle reads, so that another path can be checked against it.
class FileIdentity {
public:
    // Nothing when the handle is not open on a regular file.
    [[nodiscard]] static std::optional<FileIdentity> Of(const FileHandle& file);
    // True when path names this very file, through links too.
    [[nodiscard]] bool IsFile(const std::filesystem::path& path) const;

private:
    std::uint64_t device_ = 0; // on Windows the volume's serial number
    std::uint64_t inode_ = 0;  // on Windows the file index
};

// What says an open regular file is still the one it was: which file it is,
// its size and when it was last written. Two versions compare equal only when
// all of them agree.
struct FileVersion {
    std::uint64_t device = 0; // on Windows the volume's serial number
    std::uint64_t file = 0;   // the inode; on Windows the file index
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0; // since the system's epoch, in its finest unit
    friend bool operator==(const FileVersion&, const FileVersion&) = default;

    // Nothing when the handle is not open on a regular file.
    [[nodiscard]] static std::optional<FileVersion> Of(const FileHandle& file);
};

// The text of errno, for the log.
[[nodiscard]] const char* ErrnoText(int error) noexcept;
