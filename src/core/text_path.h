#pragma once

#include <filesystem>
#include <string_view>

// A path as the window shows it (UTF-16 text) and as the system takes it:
// UTF-16 on Windows, UTF-8 bytes elsewhere. Never throws; a lone surrogate
// becomes U+FFFD, as the window itself would show it.
[[nodiscard]] std::filesystem::path PathFromText(std::u16string_view text);

// The form of path that the system's own file calls take at any length. On
// Windows a path that reaches the old limit (260 characters for a file, 248
// for a folder) is made absolute and given the \\?\ prefix, under which the
// system neither limits it nor normalises it; shorter paths, and every path
// elsewhere, are returned as they are.
[[nodiscard]] std::filesystem::path SystemPath(const std::filesystem::path& path);
