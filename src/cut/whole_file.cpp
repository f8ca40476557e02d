#include "cut/whole_file.h"

#include "core/file_handle.h"
#include "core/log.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The bytes outside the kept range are read this many at a time: large enough
// for few system calls, small enough to stay in the cache.
constexpr std::int64_t kWindowBytes = 256 * 1024;
// One read asks for at most this many bytes: a cut can pass what one call
// takes (2^31 − 4096 bytes on Linux, 2^31 − 1 on Windows).
constexpr std::int64_t kMostPerRead = std::int64_t{1} << 30;

void LogReadFailure(const char* what, int error)
{
    LogFailure(LogArea::Cut, std::string(what) + ": " + ErrnoText(error));
}

} // namespace

ByteBuffer ReadWholeFile(const std::filesystem::path& path, const RangeOfLength& keep)
{
    if (path.empty())
        return {};
    const FileHandle file = OpenForReading(path);
    if (!file.IsOpen()) {
        LogReadFailure("cannot open the song", errno);
        return {};
    }
    const std::optional<std::int64_t> size = RegularFileSize(file);
    if (!size) {
        LogFailure(LogArea::Cut, "the song is not a regular file");
        return {};
    }
    if (*size <= 0)
        return {};
    const std::int64_t length = *size;

    const ByteRange wanted = keep(length);
    const std::int64_t first = std::clamp<std::int64_t>(wanted.offset, 0, length);
    const std::int64_t last = first + std::clamp<std::int64_t>(wanted.count, 0, length - first); // one past the kept bytes
    if (last == first)
        return {}; // nothing to keep, whatever the file holds

    // The kept bytes are what the file is read into: not enough memory for
    // them is an ordinary outcome here (an empty read), not the end.
    ByteBuffer kept = ByteBuffer::TryAllocate(last - first);
    if (kept.empty()) {
        LogFailure(LogArea::Cut, "no memory for the cut: " + std::to_string(last - first) + " bytes");
        return {};
    }
    ByteBuffer window; // the bytes outside the range, a window at a time
    std::int64_t at = 0;
    while (at < length) {
        std::byte* into;
        std::int64_t want;
        if (at >= first && at < last) {
            // Kept bytes go straight to their place: no copy.
            into = kept.data() + (at - first);
            want = std::min(last - at, kMostPerRead);
        } else {
            if (window.empty()) {
                window = ByteBuffer::TryAllocate(kWindowBytes);
                if (window.empty())
                    return {};
            }
            into = window.data();
            want = std::min((at < first ? first : length) - at, kWindowBytes);
        }
        const std::int64_t n = ReadSome(file.Get(), into, static_cast<std::size_t>(want));
        if (n < 0) {
            LogReadFailure("reading the song failed", errno);
            return {};
        }
        if (n == 0) {
            LogFailure(LogArea::Cut, "the song ended early: it changed while it was read");
            return {}; // not the song it was
        }
        at += n;
    }
    return kept;
}

ByteBuffer ReadWholeFile(const std::filesystem::path& path)
{
    return ReadWholeFile(path, [](std::int64_t length) { return ByteRange{0, length}; });
}
