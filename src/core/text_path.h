#pragma once

#include <filesystem>
#include <string_view>

// A path as the window shows it (UTF-16 text) and as the system takes it:
// UTF-16 on Windows, UTF-8 bytes elsewhere. Never throws; a lone surrogate
// becomes U+FFFD, as the window itself would show it.
[[nodiscard]] std::filesystem::path PathFromText(std::u16string_view text);
