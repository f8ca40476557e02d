#pragma once

#include "cut/song_cut.h"

#include <cstddef>
#include <span>
#include <vector>

// The bytes a cut names, read from its song as a save reads them; nothing when
// they cannot be read whole.
[[nodiscard]] inline std::vector<std::byte> CutBytes(const SongCut& cut)
{
    std::vector<std::byte> bytes;
    const bool whole = ReadCut(cut, [&](std::span<const std::byte> step) {
        bytes.insert(bytes.end(), step.begin(), step.end());
        return true;
    });
    return whole ? bytes : std::vector<std::byte>{};
}
