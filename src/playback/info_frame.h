#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The length a song's info frame (Xing or Info, with an encoder tag) states,
// taken only when the file agrees with it: the tag's checksum holds, its byte
// count ends exactly where the file's audio ends, and its frame count fits
// that many bytes. A cut, appended or removed data, or a damaged tag fail one
// of these, and then the song has to be counted frame by frame.
struct StatedLength {
    std::int64_t frames = 0;       // audio frames after the info frame
    std::int32_t samplesPerFrame = 0;
    std::int32_t delay = 0;        // encoder delay, in samples
    std::int32_t padding = 0;      // padding at the end, in samples
    [[nodiscard]] std::int64_t Samples() const { return frames * samplesPerFrame - delay - padding; }
};

// frame: the file's bytes from frameOffset on (the first frame; 256 bytes are
// enough). audioEnd: where the audio ends (the file's size less a trailing
// ID3v1 tag).
[[nodiscard]] std::optional<StatedLength> CheckInfoFrame(std::span<const unsigned char> frame,
                                                         std::int64_t frameOffset, std::int64_t audioEnd);

// Reads the info frame from the song in fd (after any ID3v2 tag) and checks it
// as above; the descriptor's position is put back. Nothing when in doubt.
[[nodiscard]] std::optional<StatedLength> ReadStatedLength(int fd);

// The checksum of an encoder tag: CRC-16, polynomial 0x8005 reflected, from 0.
[[nodiscard]] std::uint16_t TagChecksum(std::span<const unsigned char> bytes);

// For making test songs: states frames and bytes in the info frame at the
// start of frame (as CheckInfoFrame reads it; either left as it is when
// nothing), and makes the encoder tag's checksum match again when fixChecksum.
// What it stated before, or nothing when frame holds no such info frame.
struct StatedCounts {
    std::uint32_t frames = 0;
    std::uint32_t bytes = 0;
};
std::optional<StatedCounts> RestateInfoFrame(std::span<unsigned char> frame, std::optional<std::uint32_t> frames,
                                             std::optional<std::uint32_t> bytes, bool fixChecksum);
