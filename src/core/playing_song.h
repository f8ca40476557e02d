#pragma once

#include <cstdint>
#include <filesystem>

// What the cut needs to know of the song being played, and no more: the
// playback device answers it, and a test can.
class PlayingSong {
public:
    virtual ~PlayingSong() = default;
    // The song's exact length in milliseconds; 0 when nothing is open.
    [[nodiscard]] virtual std::int32_t GetLength() const = 0;
    // True when path names the very file being played (through links too):
    // saving over it would destroy it.
    [[nodiscard]] virtual bool HoldsFile(const std::filesystem::path& path) const = 0;

protected:
    PlayingSong() = default;
    PlayingSong(const PlayingSong&) = default;
    PlayingSong& operator=(const PlayingSong&) = default;
};
