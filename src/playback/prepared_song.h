#pragma once

#include <filesystem>
#include <memory>

#include "core/file_handle.h"
#include "playback/mpeg_decoder.h"

class WorkProgress;

// A song opened and measured but not yet on the device: the half of opening
// that reads the file, which may take long and may run on any thread.
class PreparedSong {
public:
    PreparedSong();
    ~PreparedSong();
    PreparedSong(PreparedSong&&) noexcept;
    PreparedSong& operator=(PreparedSong&&) noexcept;
    [[nodiscard]] explicit operator bool() const noexcept { return parts_ != nullptr; }

private:
    friend PreparedSong PrepareSong(const std::filesystem::path& path, WorkProgress* progress);
    friend class PlaybackDevice; // takes the parts
    struct Parts {
        FileHandle file;
        FileIdentity identity;
        MpegDecoder decoder;
    };
    std::unique_ptr<Parts> parts_;
};

// Opens the song at path and measures it, touching no device; an empty result
// when it does not open. The extension (case-insensitive) picks the decoder:
// .mp3, .mp2, .mp1; anything else fails, as does a song whose length in
// milliseconds is 0 or beyond 32 bits. Stopping progress while the song is
// counted gives the decoder's estimate of the length instead of the exact one.
[[nodiscard]] PreparedSong PrepareSong(const std::filesystem::path& path, WorkProgress* progress = nullptr);
