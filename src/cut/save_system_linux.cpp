/*
 * Linux's own parts of save_system.h: sync_file_range starts and awaits write-back by byte range,
 * and copy_file_range copies a cut between descriptors inside the kernel.
 */
#include "cut/save_system.h"

#include "core/file_handle.h"
#include "core/log.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

// What Linux alone has of save_system.h.

void StartWriteBack(int fd, std::int64_t at, std::int64_t n)
{
    ::sync_file_range(fd, at, n, SYNC_FILE_RANGE_WRITE);
}

void WaitForWriteBack(int fd, std::int64_t at, std::int64_t n)
{
    ::sync_file_range(fd, at, n, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
}

SystemCopyResult SystemCopy(int from, ByteRange range, int to, std::int64_t step,
                            const std::function<bool(std::int64_t n)>& written)
{
    // copy_file_range advances at by what it copied, and with no destination offset it writes at
    // the destination's file position and moves it, so each step lands after the last.
    loff_t at = range.offset;
    const std::int64_t last = range.offset + range.count;
    while (at < last) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(last - at, step));
        const ssize_t copied = ::copy_file_range(from, &at, to, nullptr, n, 0);
        if (copied < 0 && errno == EINTR)
            continue;
        // A fallback to copying through the program is offered only while nothing has been copied;
        // a refusal after that leaves a partial destination and counts as a failure.
        if (copied < 0 && at == range.offset &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            return SystemCopyResult::NotHere; // nothing written yet
        if (copied <= 0) {
            LogFailure(LogArea::Cut, copied == 0 ? std::string("the song ended early: it changed while it was copied")
                                                 : std::string("copying the cut failed: ") + ErrnoText(errno));
            return SystemCopyResult::Failed;
        }
        if (!written(copied))
            return SystemCopyResult::Failed;
    }
    return SystemCopyResult::Copied;
}
