#pragma once

#include "cut/byte_range.h"

#include <QtCore/QString>

#include <cstdint>
#include <filesystem>
#include <functional>

// What the save (write_file.cpp) asks of the system where the platforms
// differ. Each platform answers in a file of its own: save_system_posix.cpp
// and save_system_windows.cpp; what Linux alone has, the write-back by ranges
// and the system's own copy, in save_system_linux.cpp, with the stand-ins
// every other system uses in save_system_not_linux.cpp. Files are given by
// descriptor (QSaveFile::handle()).

// path as Qt's file classes take it.
[[nodiscard]] QString QtPath(const std::filesystem::path& path);

// Only a regular file or a new name may be replaced: the temporary file would
// otherwise be renamed over a directory entry, a FIFO or a device node.
[[nodiscard]] bool IsReplaceable(const std::filesystem::path& path);

// Waits until every byte written to fd is on the disk; false when the system
// says it could not put them there.
[[nodiscard]] bool SyncToDisk(int fd);

// The write-back by ranges: the bytes of one range start their way to the
// disk at once, and the save waits for them a step later. Elsewhere both do
// nothing, and the final sync waits for everything.
void StartWriteBack(int fd, std::int64_t at, std::int64_t n);
void WaitForWriteBack(int fd, std::int64_t at, std::int64_t n);

enum class SystemCopyResult {
    NotHere, // the system cannot copy between these files: nothing was copied
    Copied,
    Failed, // or stopped: written said stop
};

// Lets the system copy range of the song at fd from to the end of the file at
// fd to, at most step bytes at a time, each step passed to written(n) once it
// is copied: no bytes pass through the program, and on a network share the
// server copies.
[[nodiscard]] SystemCopyResult SystemCopy(int from, ByteRange range, int to, std::int64_t step,
                                          const std::function<bool(std::int64_t n)>& written);
