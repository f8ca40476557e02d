#include "cut/save_system.h"

#include "core/text_path.h"

#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// save_system.h on Windows.

QString QtPath(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

// Asked of the system itself: std::filesystem asks the C runtime's stat,
// which passes a long name on without the prefix it needs.
bool IsReplaceable(const std::filesystem::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool SyncToDisk(int fd)
{
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle);
}
