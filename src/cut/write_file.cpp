#include "cut/song_cut.h"

#include "core/file_handle.h"
#include "core/log.h"
#include "core/long_work.h"
#include "core/text_path.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QString>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <system_error>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// Written this many bytes at a time: progress and a request to stop are seen
// several times a second even on a slow medium.
constexpr std::size_t kWriteStep = std::size_t{8} << 20;

QString ToQString(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdU16String(path.u16string());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

// Only a regular file or a new name may be replaced: the temporary file would
// otherwise be renamed over a directory entry, a FIFO or a device node.
bool IsReplaceable(const std::filesystem::path& path)
{
#ifdef Q_OS_WIN
    // Asked of the system itself: std::filesystem asks the C runtime's stat,
    // which passes a long name on without the prefix it needs.
    const DWORD attributes = ::GetFileAttributesW(SystemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
#else
    std::error_code error;
    const auto type = std::filesystem::status(path, error).type();
    return type == std::filesystem::file_type::regular || type == std::filesystem::file_type::not_found;
#endif
}

// The save file's own sync at commit ignores failure, so the bytes are made
// to reach the disk here, where a failure can still cancel the save.
bool SyncToDisk(QSaveFile& file)
{
#ifdef Q_OS_UNIX
    int result;
    do
        result = ::fsync(file.handle());
    while (result != 0 && errno == EINTR);
    return result == 0;
#elif defined(Q_OS_WIN)
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle);
#else
    Q_UNUSED(file); // commit's own flush is all there is here
    return true;
#endif
}

void LogSaveFailure(const char* what, const QSaveFile& file)
{
    LogFailure(LogArea::Cut, std::string(what) + ": " + file.errorString().toStdString());
}

// Bytes written so far start their way to the disk at once and each step
// waits for the step before it, so that progress counts what reached the disk
// and no long sync piles up at the end (where it could not be stopped).
class DiskProgress {
public:
    DiskProgress(QSaveFile& file, WorkProgress* progress) : file_(file), progress_(progress) {}

    void Written(std::int64_t at, std::int64_t n)
    {
#if defined(Q_OS_LINUX)
        const int fd = file_.handle();
        ::sync_file_range(fd, at, n, SYNC_FILE_RANGE_WRITE);
        if (pendingBytes_ > 0)
            ::sync_file_range(fd, pendingAt_, pendingBytes_,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
#endif
        Count(pendingBytes_);
        pendingAt_ = at;
        pendingBytes_ = n;
    }
    // After the final sync.
    void AllOnDisk() { Count(std::exchange(pendingBytes_, 0)); }
    // Where the next bytes go: one past the last written.
    [[nodiscard]] std::int64_t End() const { return pendingAt_ + pendingBytes_; }

private:
    void Count(std::int64_t n)
    {
        if (progress_ && n > 0)
            progress_->AddDoneBytes(n);
    }

    QSaveFile& file_;
    WorkProgress* progress_;
    std::int64_t pendingAt_ = 0;
    std::int64_t pendingBytes_ = 0;
};

// Hands the save file the bytes to write, a step at a time, each passed to
// written(n) once it is written; false when a step failed or written said stop.
using FillSteps = std::function<bool(QSaveFile& file, const std::function<bool(std::int64_t n)>& written)>;

// Fills a temporary file beside path with total bytes and puts it in path's
// place once they reached the disk; the old file stays on any failure or stop.
bool ReplaceFile(const std::filesystem::path& path, std::int64_t total, WorkProgress* progress, const FillSteps& fill)
{
    if (path.empty())
        return false;
    if (!IsReplaceable(path)) {
        LogFailure(LogArea::Cut, "refused: the target is not a regular file");
        return false;
    }

    // Keeps the old file when the folder refuses a temporary file (the default,
    // stated because the fallback would overwrite the old file in place). Qt
    // gives its own calls the long-path prefix: the temporary file, the sync
    // and the replace need none from here.
    QSaveFile file(ToQString(path));
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        LogSaveFailure("cannot start the save", file);
        return false;
    }

    if (progress)
        progress->SetTotalBytes(total);
    const auto stopped = [progress] { return progress && progress->StopRequested(); };
    DiskProgress disk(file, progress);
    const bool written = !stopped() && fill(file, [&](std::int64_t n) {
        disk.Written(disk.End(), n);
        return !stopped();
    }) && disk.End() == total;
    bool ok = written && !stopped() && file.flush() && SyncToDisk(file) && file.error() == QFileDevice::NoError;
    if (ok)
        disk.AllOnDisk();
    // Stopped up to the last moment: the old file stays.
    const bool stoppedNow = stopped();
    if (!ok && !stoppedNow)
        LogSaveFailure(written ? "the cut did not reach the disk" : "the cut was not written whole", file);
    ok = ok && !stoppedNow;
    if (!ok)
        file.cancelWriting();
    // After cancelWriting, commit removes the temporary file and fails.
    const bool committed = file.commit();
    if (ok && !committed)
        LogSaveFailure("the cut could not take the file's place", file);
    return committed && ok;
}

// A write that stops short (a full disk, a size limit) reports the bytes it
// managed and sets no error, and commit would then keep the truncated file:
// only a whole step counts.
bool WriteStep(QSaveFile& file, std::span<const std::byte> bytes)
{
    const auto n = static_cast<qint64>(bytes.size());
    return file.write(reinterpret_cast<const char*>(bytes.data()), n) == n;
}

#ifdef Q_OS_LINUX
// Lets the system copy the cut between the two files itself: no bytes pass
// through the program, and on a network share the server copies. False, with
// nothing copied, when the system cannot copy between these two files: the
// bytes then go through the program. Otherwise true, and *failed says whether
// the copy failed or was stopped.
bool SystemCopy(const FileHandle& song, ByteRange range, QSaveFile& file,
                const std::function<bool(std::int64_t n)>& written, bool* failed)
{
    loff_t from = range.offset;
    const std::int64_t last = range.offset + range.count;
    while (from < last) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(last - from, kWriteStep));
        const ssize_t copied = ::copy_file_range(song.Get(), &from, file.handle(), nullptr, n, 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && from == range.offset &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP))
            return false; // not between these files: nothing written yet
        if (copied <= 0) {
            LogFailure(LogArea::Cut, copied == 0 ? std::string("the song ended early: it changed while it was copied")
                                                 : std::string("copying the cut failed: ") + ErrnoText(errno));
            *failed = true;
            return true;
        }
        if (!written(copied)) {
            *failed = true;
            return true;
        }
    }
    return true;
}
#endif

} // namespace

bool WriteBytesToFile(const std::filesystem::path& path, std::span<const std::byte> bytes, WorkProgress* progress)
{
    // Written in steps, so a cut of 2 GiB or more never rests on how the
    // layers below split one large write either.
    return ReplaceFile(path, static_cast<std::int64_t>(bytes.size()), progress, [&](QSaveFile& file, const auto& written) {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min(bytes.size() - at, kWriteStep);
            if (!WriteStep(file, bytes.subspan(at, n)) || !written(static_cast<std::int64_t>(n)))
                return false;
            at += n;
        }
        return true;
    });
}

bool WriteCutToFile(const std::filesystem::path& path, const SongCut& cut, WorkProgress* progress)
{
    if (path.empty() || cut.empty())
        return false;
    const FileHandle song = cut.OpenSong();
    if (!song.IsOpen())
        return false;
    return ReplaceFile(path, cut.size(), progress, [&](QSaveFile& file, const auto& written) {
#ifdef Q_OS_LINUX
        bool failed = false;
        if (SystemCopy(song, cut.Range(), file, written, &failed))
            return !failed && cut.Unchanged(song);
#endif
        const auto writeStep = [&](std::span<const std::byte> bytes) {
            return WriteStep(file, bytes) && written(static_cast<std::int64_t>(bytes.size()));
        };
        return CopyCut(cut, song, writeStep, progress) && cut.Unchanged(song);
    });
}

