#include "core/file_handle.h"

#include <cstring>

// What the platforms share. The rest of file_handle.h, where each platform
// asks its own system, is in file_handle_posix.cpp and file_handle_windows.cpp.

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other)
        FileHandle old(std::exchange(fd_, std::exchange(other.fd_, -1)));
    return *this;
}

const char* ErrnoText(int error) noexcept
{
    return std::strerror(error);
}
