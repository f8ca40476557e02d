/*
 * Finds the info frame that opens an MP3 stream and trusts its stated length only when the file
 * bears it out. ReadStatedLength keeps the descriptor's position. ReadAtStart skips an ID3v2 tag,
 * sets a trailing 128-byte TAG block apart, reads 256 bytes of the first frame and hands them to
 * CheckInfoFrame. FindInfoFrame, shared with RestateInfoFrame, parses the header and locates the
 * Xing or Info counts and the encoder tag. CheckInfoFrame then requires a matching tag checksum, a
 * byte count ending exactly at the audio's end and a frame count those bytes can hold.
 */
#include "playback/info_frame.h"

#include <array>
#include <cstdio>

#include "core/file_handle.h"

namespace {

// Enough for the header, the largest side info, both counts, the 100-byte table, the quality field
// and the encoder tag up to its checksum: with every flag set at MPEG-1 stereo, all of that ends
// at byte 192.
constexpr std::size_t kFrameBytesNeeded = 256;

std::uint32_t BigEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A layer III frame header.
struct FrameHeader {
    bool mpeg1 = false;
    bool mono = false;
    std::int32_t rate = 0;
    std::int32_t kbps = 0;
    bool padded = false;

    [[nodiscard]] std::int32_t SamplesPerFrame() const { return mpeg1 ? 1152 : 576; }
    // The frame length without padding: an MPEG-1 frame at 128 kbps and 44100 Hz is 144000 * 128 /
    // 44100 = 417 bytes after integer division, and Bytes gives 418 when it is padded.
    [[nodiscard]] std::int64_t BytesAt(std::int32_t bitrate) const { return (mpeg1 ? 144000 : 72000) * std::int64_t(bitrate) / rate; }
    [[nodiscard]] std::int64_t Bytes() const { return BytesAt(kbps) + (padded ? 1 : 0); }
    [[nodiscard]] std::int32_t SideInfoBytes() const { return mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17); }
    // The lowest and highest bitrates another frame of the stream may have.
    [[nodiscard]] std::int32_t LowestKbps() const { return mpeg1 ? 32 : 8; }
    [[nodiscard]] std::int32_t HighestKbps() const { return mpeg1 ? 320 : 160; }
};

std::optional<FrameHeader> ParseHeader(const unsigned char* p)
{
    static constexpr std::int32_t kMpeg1Kbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr std::int32_t kMpeg2Kbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr std::int32_t kRates[3] = {44100, 48000, 32000};
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (p[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;   // 1: layer III
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    // Rejects a reserved version, any layer but III, a free or invalid bitrate index and the
    // reserved rate index.
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    FrameHeader h;
    h.mpeg1 = version == 3;
    h.mono = (p[3] >> 6) == 3;
    // The table holds MPEG-1 rates, halved for MPEG-2 and quartered for MPEG-2.5, so index 0 gives
    // 44100, 22050 or 11025.
    h.rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    h.kbps = h.mpeg1 ? kMpeg1Kbps[bitrateIndex] : kMpeg2Kbps[bitrateIndex];
    h.padded = (p[2] >> 1) & 1;
    return h;
}

// Reads n bytes at offset; false when fewer are there.
bool ReadAt(int fd, std::int64_t offset, unsigned char* into, std::size_t n)
{
    if (SeekTo(fd, offset, SEEK_SET) != offset)
        return false;
    // ReadSome may return fewer bytes than asked, so the loop runs until n is met, and end of file
    // or an error ends it with false.
    while (n > 0) {
        const std::int64_t got = ReadSome(fd, into, n);
        if (got <= 0)
            return false;
        into += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<StatedLength> ReadAtStart(int fd)
{
    const std::int64_t size = SeekTo(fd, 0, SEEK_END);
    std::array<unsigned char, kFrameBytesNeeded> bytes{};
    // Files shorter than the 256 bytes read later are refused outright; only the 10-byte ID3v2
    // header is read at first.
    if (size < static_cast<std::int64_t>(bytes.size()) || !ReadAt(fd, 0, bytes.data(), 10))
        return std::nullopt;
    std::int64_t frameOffset = 0;
    if (bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3') {
        // ID3v2 sizes use seven bits a byte, so a set top bit makes the size invalid. Bytes 00 00
        // 02 01 give 2 << 7 | 1 = 257, and the audio starts at 10 + 257 = 267.
        if ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80)
            return std::nullopt;
        frameOffset = 10 + (std::int64_t(bytes[6]) << 21 | std::int64_t(bytes[7]) << 14 | std::int64_t(bytes[8]) << 7 | bytes[9]);
        if (bytes[3] == 4 && (bytes[5] & 0x10))
            frameOffset += 10; // a footer
    }
    std::int64_t audioEnd = size;
    std::array<unsigned char, 3> tail{};
    // A trailing 128-byte block starting with TAG is not audio, so audioEnd stops before it, and
    // the stated byte count must end there.
    if (ReadAt(fd, size - 128, tail.data(), tail.size()) && tail[0] == 'T' && tail[1] == 'A' && tail[2] == 'G')
        audioEnd -= 128;
    // The 256 bytes must lie wholly before audioEnd, so a tag claiming more than the file holds
    // fails rather than being read as a frame.
    if (frameOffset + static_cast<std::int64_t>(bytes.size()) > audioEnd
        || !ReadAt(fd, frameOffset, bytes.data(), bytes.size()))
        return std::nullopt;
    return CheckInfoFrame(bytes, frameOffset, audioEnd);
}

} // namespace

namespace {

// Where an info frame keeps its counts and its encoder tag.
struct InfoFrameLayout {
    FrameHeader header;
    // The info frame's own length, padding included; the stated byte count minus this is the audio
    // after it.
    std::int64_t frameBytes = 0;
    // Info marks a constant bitrate and Xing a variable one, which changes the bounds
    // CheckInfoFrame applies.
    bool constantBitrate = false;
    std::size_t countsAt = 0; // frames, then bytes, 32 bits each
    std::size_t lameAt = 0;   // the encoder tag; its checksum at 34
};

std::optional<InfoFrameLayout> FindInfoFrame(std::span<const unsigned char> frame)
{
    if (frame.size() < 4)
        return std::nullopt;
    const std::optional<FrameHeader> header = ParseHeader(frame.data());
    if (!header)
        return std::nullopt;
    InfoFrameLayout layout;
    layout.header = *header;
    layout.frameBytes = header->Bytes();
    // The Xing or Info tag follows the 4-byte header and the side info, and both the bytes given
    // and the frame's own length must hold the tag and its flags.
    const std::size_t tag = 4 + static_cast<std::size_t>(header->SideInfoBytes());
    if (frame.size() < tag + 8 || static_cast<std::int64_t>(tag + 8) > layout.frameBytes)
        return std::nullopt;
    const unsigned char* t = frame.data() + tag;
    layout.constantBitrate = t[0] == 'I' && t[1] == 'n' && t[2] == 'f' && t[3] == 'o';
    if (!layout.constantBitrate && !(t[0] == 'X' && t[1] == 'i' && t[2] == 'n' && t[3] == 'g'))
        return std::nullopt;
    const std::uint32_t flags = BigEndian32(t + 4);
    if ((flags & 3) != 3)
        return std::nullopt; // both counts are needed
    layout.countsAt = tag + 8;
    // Optional fields sit between the counts and the encoder tag: 100 bytes when bit 2 is set, 4
    // when bit 3 is set. With both set at MPEG-1 stereo, 36 + 8 + 8 + 100 + 4 = 156.
    layout.lameAt = layout.countsAt + 8 + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    // The encoder tag ends with the checksum of everything before it in the frame.
    if (layout.lameAt + 36 > frame.size() || static_cast<std::int64_t>(layout.lameAt + 36) > layout.frameBytes)
        return std::nullopt;
    return layout;
}

void PutBigEndian32(unsigned char* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

} // namespace

// A reflected CRC-16 starting from 0, taking each byte low bit first with 0xA001; the encoder tag
// stores it big-endian in bytes 34 and 35.
std::uint16_t TagChecksum(std::span<const unsigned char> bytes)
{
    std::uint16_t crc = 0;
    for (const unsigned char b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

std::optional<StatedCounts> RestateInfoFrame(std::span<unsigned char> frame, std::optional<std::uint32_t> frames,
                                             std::optional<std::uint32_t> bytes, bool fixChecksum)
{
    const std::optional<InfoFrameLayout> layout = FindInfoFrame(frame);
    if (!layout)
        return std::nullopt;
    unsigned char* counts = frame.data() + layout->countsAt;
    // The counts as they stood before any change are returned; a count given as nullopt is left as
    // it was.
    const StatedCounts before{BigEndian32(counts), BigEndian32(counts + 4)};
    if (frames)
        PutBigEndian32(counts, *frames);
    if (bytes)
        PutBigEndian32(counts + 4, *bytes);
    // New counts lie inside the bytes the checksum covers, so without fixChecksum a frame whose
    // counts changed fails CheckInfoFrame afterwards.
    if (fixChecksum) {
        const std::uint16_t crc = TagChecksum(frame.first(layout->lameAt + 34));
        frame[layout->lameAt + 34] = static_cast<unsigned char>(crc >> 8);
        frame[layout->lameAt + 35] = static_cast<unsigned char>(crc & 0xFF);
    }
    return before;
}

std::optional<StatedLength> CheckInfoFrame(std::span<const unsigned char> frame, std::int64_t frameOffset,
                                           std::int64_t audioEnd)
{
    const std::optional<InfoFrameLayout> layout = FindInfoFrame(frame);
    if (!layout)
        return std::nullopt;
    const FrameHeader* header = &layout->header;
    const std::int64_t frameBytes = layout->frameBytes;
    const bool constantBitrate = layout->constantBitrate;
    const std::size_t at = layout->countsAt;
    const std::size_t lameAt = layout->lameAt;
    const unsigned char* lame = frame.data() + lameAt;
    if (TagChecksum(frame.first(lameAt + 34)) != (lame[34] << 8 | lame[35]))
        return std::nullopt;

    StatedLength stated;
    stated.frames = BigEndian32(frame.data() + at);
    const std::int64_t streamBytes = BigEndian32(frame.data() + at + 4);
    stated.samplesPerFrame = header->SamplesPerFrame();
    // Two 12-bit values packed into three bytes: 24 02 40 gives a delay of 36 << 4 | 0 = 576 and a
    // padding of 2 << 8 | 0x40 = 576.
    stated.delay = lame[21] << 4 | lame[22] >> 4;
    stated.padding = (lame[22] & 0x0F) << 8 | lame[23];
    // The byte count covers the info frame and the audio after it, and the
    // audio must end right there: not cut short, nothing appended.
    if (stated.frames <= 0 || frameOffset + streamBytes != audioEnd)
        return std::nullopt;
    // That many frames must fit those bytes: exactly at a constant bitrate,
    // within the lowest and highest bitrates otherwise.
    const std::int64_t audioBytes = streamBytes - frameBytes;
    // At a constant 128 kbps, MPEG-1 and 44100 Hz, 1000 frames need between 417000 and 418000
    // audio bytes; the added 1 allows each frame a padding byte.
    const std::int64_t least = stated.frames * header->BytesAt(constantBitrate ? header->kbps : header->LowestKbps());
    const std::int64_t most = stated.frames * (header->BytesAt(constantBitrate ? header->kbps : header->HighestKbps()) + 1);
    if (audioBytes < least || audioBytes > most)
        return std::nullopt;
    if (stated.Samples() <= 0)
        return std::nullopt;
    return stated;
}

std::optional<StatedLength> ReadStatedLength(int fd)
{
    // The caller's position is kept because ReadAtStart seeks freely, and failing to restore it
    // discards even a good result.
    const std::int64_t start = SeekTo(fd, 0, SEEK_CUR);
    if (start < 0)
        return std::nullopt;
    std::optional<StatedLength> stated = ReadAtStart(fd);
    if (SeekTo(fd, start, SEEK_SET) != start)
        return std::nullopt;
    return stated;
}
