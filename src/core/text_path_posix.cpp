#include "core/text_path.h"

// No limit on a path's length to reach past: every path is taken as it is.
std::filesystem::path SystemPath(const std::filesystem::path& path)
{
    return path;
}
