#include "core/text_path.h"

#include <string>

// SystemPath differs by platform: text_path_posix.cpp, text_path_windows.cpp.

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
