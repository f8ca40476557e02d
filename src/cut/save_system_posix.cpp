#include "cut/save_system.h"

#include <QtCore/QByteArray>
#include <QtCore/QFile>

#include <cerrno>
#include <system_error>

#include <unistd.h>

// save_system.h on POSIX systems.

// The name's bytes as the system has them, which Qt turns back into the same bytes.
QString QtPath(const std::filesystem::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

bool IsReplaceable(const std::filesystem::path& path)
{
    std::error_code error;
    const auto type = std::filesystem::status(path, error).type();
    return type == std::filesystem::file_type::regular || type == std::filesystem::file_type::not_found;
}

bool SyncToDisk(int fd)
{
    int result;
    do
        result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}
