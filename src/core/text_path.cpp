#include "core/text_path.h"

#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

std::filesystem::path PathFromText(std::u16string_view text)
{
    std::u16string whole;
    whole.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const bool lead = c >= 0xD800 && c <= 0xDBFF;
        const bool trail = c >= 0xDC00 && c <= 0xDFFF;
        if (lead && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            whole += c;
            whole += text[++i];
        } else {
            whole += (lead || trail) ? char16_t(0xFFFD) : c;
        }
    }
    // Well-formed UTF-16 converts to the native encoding without error.
    return std::filesystem::path(whole);
}

#ifdef _WIN32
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
    if (n >= full.size()) {
        full.resize(n);
        n = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (n == 0 || n >= full.size())
        return path;
    full.resize(n);
    if (full.size() < MAX_PATH - 12 || full.starts_with(kDevice))
        return path;
    // A share, \\server\share\..., is written \\?\UNC\server\share\...
    if (full.starts_with(LR"(\\)"))
        return std::wstring(LR"(\\?\UNC\)") + full.substr(2);
    return std::wstring(kLong) + full;
}
#else
std::filesystem::path SystemPath(const std::filesystem::path& path)
{
    return path;
}
#endif
