// Restates the info frame at the start of a test song with the program's own
// info-frame code, so the encoder tag's checksum is written as it is read.
//   zembrot_song_tool FILE [frames=N] [bytes=N|bytes=size] [checksum=fix|keep]
// Prints what the frame stated before: "frames=N bytes=N". checksum=fix is the
// default; bytes=size states the file's own size.
#include "playback/info_frame.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kFrameBytesAtMost = 4096; // a layer III frame is smaller

int Usage()
{
    std::fprintf(stderr, "usage: zembrot_song_tool FILE [frames=N] [bytes=N|bytes=size] [checksum=fix|keep]\n");
    return 2;
}

std::optional<std::uint32_t> Number(const std::string& text)
{
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(text, &used);
        if (used != text.size() || value > UINT32_MAX)
            return std::nullopt;
        return static_cast<std::uint32_t>(value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage();
    const std::filesystem::path path = argv[1];
    std::optional<std::uint32_t> frames, bytes;
    bool fixChecksum = true;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&](const char* key) -> std::optional<std::string> {
            const std::string prefix = std::string(key) + "=";
            return arg.rfind(prefix, 0) == 0 ? std::optional(arg.substr(prefix.size())) : std::nullopt;
        };
        if (auto v = value("frames")) {
            if (!(frames = Number(*v)))
                return Usage();
        } else if (auto b = value("bytes")) {
            std::error_code error;
            bytes = *b == "size" ? Number(std::to_string(std::filesystem::file_size(path, error))) : Number(*b);
            if (!bytes || error)
                return Usage();
        } else if (auto c = value("checksum"); c && (*c == "fix" || *c == "keep")) {
            fixChecksum = *c == "fix";
        } else {
            return Usage();
        }
    }

    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<unsigned char> frame(kFrameBytesAtMost);
    file.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    frame.resize(static_cast<std::size_t>(file.gcount()));
    file.clear();
    const std::optional<StatedCounts> before = RestateInfoFrame(frame, frames, bytes, fixChecksum);
    if (!before) {
        std::fprintf(stderr, "zembrot_song_tool: %s starts with no info frame\n", argv[1]);
        return 1;
    }
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    if (!file.flush()) {
        std::fprintf(stderr, "zembrot_song_tool: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("frames=%u bytes=%u\n", before->frames, before->bytes);
    return 0;
}
