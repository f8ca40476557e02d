#pragma once

#include "core/file_handle.h"
#include "cut/byte_range.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

class WorkProgress;

// Which bytes of a file of the given length to keep.
using RangeOfLength = std::function<ByteRange(std::int64_t length)>;

// Takes bytes in order; false to stop.
using ByteSink = std::function<bool(std::span<const std::byte>)>;

// A cut: which bytes of which song, and the song as it was when the cut was
// taken. It holds none of the bytes, so it costs the same for a second of
// sound as for a day; they are read from the song when the cut is saved, and
// only if the song is still the file it was.
class SongCut {
public:
    SongCut() = default;

    // The range keep(L) names in the song of L bytes as it is now, clamped to
    // the file (any length: 64-bit). Empty when the path is empty; the file
    // cannot be opened, is not a regular file or is empty; or the range is.
    [[nodiscard]] static SongCut Take(const std::filesystem::path& song, const RangeOfLength& keep);

    [[nodiscard]] std::int64_t size() const noexcept { return range_.count; }
    [[nodiscard]] bool empty() const noexcept { return range_.count == 0; }
    [[nodiscard]] const ByteRange& Range() const noexcept { return range_; }
    void Release() noexcept { *this = SongCut(); }

    // The song, open for reading the cut; closed when the file by its name is
    // no longer the one the cut was taken from, or has another size or time
    // of writing since.
    [[nodiscard]] FileHandle OpenSong() const;
    // Whether the open song is still as it was when the cut was taken: asked
    // again after reading, as it may have been written to meanwhile.
    [[nodiscard]] bool Unchanged(const FileHandle& song) const;

private:
    std::filesystem::path song_;
    FileVersion version_;
    ByteRange range_;
};

// Hands the cut's bytes, read from song (opened by OpenSong), to sink a step at
// a time: memory for one step, whatever the cut's size. False when a read
// fails, the file ends before the cut does, progress asks to stop or the sink
// refuses; the bytes handed over until then are then not the cut.
[[nodiscard]] bool CopyCut(const SongCut& cut, const FileHandle& song, const ByteSink& sink,
                           const WorkProgress* progress = nullptr);

// Opens the song, copies the cut to sink and checks the song did not change
// meanwhile. progress, when given, counts the bytes as they are read.
[[nodiscard]] bool ReadCut(const SongCut& cut, const ByteSink& sink, WorkProgress* progress = nullptr);

// Replaces the file at path with bytes, atomically: the bytes go to a temporary
// file beside it, reach the disk, and only then take the file's place. False
// (and the old file untouched, no temporary left) on any failure, and when
// progress, which counts the bytes as they reach the disk, is asked to stop
// before the file takes the old one's place.
[[nodiscard]] bool WriteBytesToFile(const std::filesystem::path& path, std::span<const std::byte> bytes,
                                    WorkProgress* progress = nullptr);

// The same for the cut's bytes, copied from the song a step at a time. Also
// false, with nothing written, when the song has changed since the cut was
// taken, before or during the copy: the bytes saved are the song's as they
// were then.
[[nodiscard]] bool WriteCutToFile(const std::filesystem::path& path, const SongCut& cut,
                                  WorkProgress* progress = nullptr);
