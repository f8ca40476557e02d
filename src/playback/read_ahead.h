#pragma once

#include <array>
#include <cstddef>

#include <mpg123.h>

class WorkProgress;

// Positions in the song's file and in its samples reach libmpg123 as off_t,
// which MinGW makes 32 bits wide unless _FILE_OFFSET_BITS is 64 (then the
// header also names libmpg123's 64-bit entry points). A narrower one would
// make songs over 2 GiB or 2^31 samples fail to open.
static_assert(sizeof(off_t) == 8, "libmpg123 must get 64-bit positions: build with _FILE_OFFSET_BITS=64");

// One read of the file fills this much; libmpg123 on its own reads a frame's
// header and then its body, two system calls a frame (the length scan reads
// the whole song that way).
inline constexpr std::size_t kReadAheadBytes = 128 * 1024;

// The file through a read-ahead buffer, for libmpg123's reader callbacks: the
// same bytes, errors and positions as reading the descriptor directly.
struct ReadAhead {
    explicit ReadAhead(int descriptor) : fd(descriptor) {}

    static mpg123_ssize_t Read(void* self, void* out, std::size_t n);
    static off_t Seek(void* self, off_t offset, int whence);

    mpg123_ssize_t ReadSome(unsigned char* out, std::size_t n);
    // As lseek; a position that cannot be reached or represented gives -1 and
    // leaves the reader where it was.
    off_t SeekTo(off_t offset, int whence);

    int fd;
    WorkProgress* progress = nullptr; // while the length is counted
    bool stopped = false;             // the user stopped the counting
    off_t filePos = 0; // the descriptor's position: just past the buffered bytes
    std::size_t begin = 0, end = 0;
    std::array<unsigned char, kReadAheadBytes> buffer;
};
