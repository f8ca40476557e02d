#include "cut/whole_file.h"

#include "core/file_handle.h"
#include "core/log.h"
#include "core/long_work.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The range is read this many bytes at a time: few system calls, and progress
// and a request to stop are seen several times a second even on a slow medium.
constexpr std::int64_t kReadStep = 4 * 1024 * 1024;

void LogReadFailure(const char* what, int error)
{
    LogFailure(LogArea::Cut, std::string(what) + ": " + ErrnoText(error));
}

} // namespace

ByteBuffer ReadFileRange(const std::filesystem::path& path, const RangeOfLength& keep, WorkProgress* progress)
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
    if (progress)
        progress->SetTotalBytes(last - first);

    // The kept bytes are what the file is read into: not enough memory for
    // them is an ordinary outcome here (an empty read), not the end.
    ByteBuffer kept = ByteBuffer::TryAllocate(last - first);
    if (kept.empty()) {
        LogFailure(LogArea::Cut, "no memory for the cut: " + std::to_string(last - first) + " bytes");
        return {};
    }
    if (SeekTo(file.Get(), first, SEEK_SET) != first) {
        LogReadFailure("cannot reach the cut's first byte", errno);
        return {};
    }
    AdviseSequentialRead(file, first, last - first); // a larger read-ahead
    for (std::int64_t at = first; at < last;) {
        if (progress && progress->StopRequested())
            return {};
        const std::int64_t n =
            ReadSome(file.Get(), kept.data() + (at - first), static_cast<std::size_t>(std::min(last - at, kReadStep)));
        if (n < 0) {
            LogReadFailure("reading the song failed", errno);
            return {};
        }
        if (n == 0) {
            LogFailure(LogArea::Cut, "the song ended early: it changed while it was read");
            return {}; // not the song it was
        }
        at += n;
        if (progress)
            progress->AddDoneBytes(n);
    }
    return kept;
}

ByteBuffer ReadWholeFile(const std::filesystem::path& path)
{
    return ReadFileRange(path, [](std::int64_t length) { return ByteRange{0, length}; });
}
