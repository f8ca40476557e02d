/*
 * Holds a cut as a path, a file version and a clamped range, and reads its bytes from the song
 * only while that version still holds. Take records the version when the cut is made, and OpenSong
 * reopens the file by name and compares versions. CopyCut streams the range through one buffer of
 * at most a step into a sink. ReadCut joins these, counts progress and compares the version again
 * after the copy, because the file may be written while it is read.
 */
#include "cut/song_cut.h"

#include "core/file_handle.h"
#include "core/log.h"
#include "core/long_work.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// The cut is copied this many bytes at a time: few system calls, the memory of
// one step, and progress and a request to stop seen several times a second
// even on a slow medium.
constexpr std::int64_t kCopyStep = 4 * 1024 * 1024;

void LogReadFailure(const char* what, int error)
{
    LogFailure(LogArea::Cut, std::string(what) + ": " + ErrnoText(error));
}

} // namespace

SongCut SongCut::Take(const std::filesystem::path& song, const RangeOfLength& keep)
{
    if (song.empty())
        return {};
    const FileHandle file = OpenForReading(song);
    if (!file.IsOpen()) {
        LogReadFailure("cannot open the song", errno);
        return {};
    }
    const std::optional<FileVersion> version = FileVersion::Of(file);
    if (!version) {
        LogFailure(LogArea::Cut, "the song is not a regular file");
        return {};
    }
    const std::int64_t length = version->size;
    if (length <= 0)
        return {};
    const ByteRange wanted = keep(length);
    // Clamping keeps the range inside the file: for a length of 1000 and keep giving {900, 300},
    // first is 900 and count is 100, and an offset of -5 becomes 0.
    const std::int64_t first = std::clamp<std::int64_t>(wanted.offset, 0, length);
    const std::int64_t count = std::clamp<std::int64_t>(wanted.count, 0, length - first);
    if (count == 0)
        return {}; // nothing to keep, whatever the file holds
    SongCut cut;
    cut.song_ = song;
    cut.version_ = *version;
    cut.range_ = {first, count};
    return cut;
}

FileHandle SongCut::OpenSong() const
{
    if (empty())
        return {};
    FileHandle file = OpenForReading(song_);
    if (!file.IsOpen()) {
        LogReadFailure("cannot open the song again", errno);
        return {};
    }
    // A file of the same name but another version is refused here, before any byte is read.
    if (!Unchanged(file))
        return {};
    return file;
}

bool SongCut::Unchanged(const FileHandle& song) const
{
    if (FileVersion::Of(song) == version_)
        return true;
    LogFailure(LogArea::Cut, "the song has changed since the cut was taken");
    return false;
}

bool CopyCut(const SongCut& cut, const FileHandle& song, const ByteSink& sink, const WorkProgress* progress)
{
    const std::int64_t first = cut.Range().offset;
    const std::int64_t last = first + cut.Range().count; // one past the cut
    if (SeekTo(song.Get(), first, SEEK_SET) != first) {
        LogReadFailure("cannot reach the cut's first byte", errno);
        return false;
    }
    AdviseSequentialRead(song, first, last - first); // a larger read-ahead
    // The buffer is no larger than the cut: a 1 MiB cut gets 1 MiB and anything beyond 4 MiB gets
    // 4 MiB. It is left unzeroed because each read overwrites the part that is handed on.
    const auto step = static_cast<std::size_t>(std::min(last - first, kCopyStep));
    const auto buffer = std::make_unique_for_overwrite<std::byte[]>(step);
    for (std::int64_t at = first; at < last;) {
        if (progress && progress->StopRequested())
            return false;
        // ReadSome may return less than was asked, so at advances by what arrived, and a zero
        // return means the file ended before last.
        const std::int64_t n = ReadSome(song.Get(), buffer.get(), static_cast<std::size_t>(std::min<std::int64_t>(last - at, step)));
        if (n < 0) {
            LogReadFailure("reading the song failed", errno);
            return false;
        }
        if (n == 0) {
            LogFailure(LogArea::Cut, "the song ended early: it changed while it was read");
            return false;
        }
        if (!sink({buffer.get(), static_cast<std::size_t>(n)}))
            return false;
        at += n;
    }
    return true;
}

bool ReadCut(const SongCut& cut, const ByteSink& sink, WorkProgress* progress)
{
    const FileHandle song = cut.OpenSong();
    if (!song.IsOpen())
        return false;
    if (progress)
        progress->SetTotalBytes(cut.size());
    // Progress counts each step before the sink sees it, so a step the sink refuses is still
    // counted.
    const auto counted = [&](std::span<const std::byte> bytes) {
        if (progress)
            progress->AddDoneBytes(static_cast<std::int64_t>(bytes.size()));
        return sink(bytes);
    };
    // CopyCut does not compare versions, so this second check catches a song written during the
    // read.
    return CopyCut(cut, song, counted, progress) && cut.Unchanged(song);
}
