/*
 * Turns a path into a PreparedSong by checking the extension, opening the file, recording its
 * identity, opening the MPEG decoder and measuring the length. Any step that fails returns the
 * empty PreparedSong. Only when every step succeeds are the file, its identity and the decoder
 * moved together into one Parts block, which is what makes the result test true.
 */
#include "playback/prepared_song.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/log.h"

namespace {

// Only the text after the last dot of the file name counts, and only ASCII letters are lowered, so
// "Song.MP3" matches while "song.mp3.bak" or a name without a dot does not.
bool HasMpegExtension(const std::filesystem::path& path)
{
    // As UTF-8 bytes: a name outside the system's code page must not throw.
    const std::u8string utf8 = path.filename().u8string();
    const std::string name(utf8.begin(), utf8.end());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return extension == "mp3" || extension == "mp2" || extension == "mp1";
}

} // namespace

PreparedSong::PreparedSong() = default;
PreparedSong::~PreparedSong() = default;
PreparedSong::PreparedSong(PreparedSong&&) noexcept = default;
PreparedSong& PreparedSong::operator=(PreparedSong&&) noexcept = default;

PreparedSong PrepareSong(const std::filesystem::path& path, WorkProgress* progress)
{
    PreparedSong prepared;
    if (!HasMpegExtension(path)) {
        return prepared;
    }
    FileHandle file = OpenForReading(path);
    if (!file.IsOpen()) {
        LogFailure(LogArea::Playback, std::string("cannot open the song: ") + ErrnoText(errno));
        return prepared;
    }
    // The identity comes from the open handle, not from the path, so it names the very file the
    // decoder reads.
    const std::optional<FileIdentity> identity = FileIdentity::Of(file);
    if (!identity) {
        LogFailure(LogArea::Playback, "the song is not a regular file");
        return prepared;
    }
    std::optional<MpegDecoder> decoder = MpegDecoder::Open(file.Get(), progress);
    if (!decoder) {
        return prepared;
    }
    // Frames times 1000 over the rate gives truncated milliseconds: 441000 frames at 44100 Hz give
    // 10000 ms. A result of 0, or one that does not fit the int32 that GetLength returns, fails.
    const std::int64_t lengthMs = decoder->LengthFrames() * 1000 / decoder->Rate();
    if (lengthMs <= 0 || lengthMs > std::numeric_limits<std::int32_t>::max()) {
        return prepared;
    }
    prepared.parts_ = std::make_unique<PreparedSong::Parts>(
        PreparedSong::Parts{std::move(file), *identity, std::move(*decoder)});
    return prepared;
}

