#include "core/text_path.h"

#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

std::filesystem::path SystemPath(const std::filesystem::path& path)
{
    constexpr std::wstring_view kLong = LR"(\\?\)";
    constexpr std::wstring_view kDevice = LR"(\\.\)";
    const std::wstring& given = path.native();
    if (given.empty() || given.starts_with(kLong) || given.starts_with(kDevice))
        return path;
    // Absolute, with the system's own normalisation ('/' to '\', "." and ".."),
    // which the prefix would turn off.
    std::wstring full(given.size() + MAX_PATH, L'\0');
    DWORD n = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // Too small a buffer makes the call return the size it needs, terminator included, so one
    // retry at that size is enough.
    if (n >= full.size()) {
        full.resize(n);
        n = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size())
        return path;
    full.resize(n);
    // MAX_PATH − 12 is 248, the folder limit: a full path of 247 characters stays as given, and
    // one of 248 gets the prefix.
    if (full.size() < MAX_PATH - 12 || full.starts_with(kDevice))
        return path;
    // A share, \\server\share\..., is written \\?\UNC\server\share\...
    if (full.starts_with(LR"(\\)"))
        return std::wstring(LR"(\\?\UNC\)") + full.substr(2);
    return std::wstring(kLong) + full;
}
