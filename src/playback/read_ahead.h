#pragma once

#include <array>
#include <cstddef>

#include <mpg123.h>

class WorkProgress;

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
    off_t SeekTo(off_t offset, int whence);

    int fd;
    WorkProgress* progress = nullptr; // while the length is counted
    bool stopped = false;             // the user stopped the counting
    off_t filePos = 0; // the descriptor's position: just past the buffered bytes
    std::size_t begin = 0, end = 0;
    std::array<unsigned char, kReadAheadBytes> buffer;
};
