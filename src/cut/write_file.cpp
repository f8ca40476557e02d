#include "cut/whole_file.h"

#include "core/log.h"
#include "core/long_work.h"
#include "core/text_path.h"

#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QString>

#include <algorithm>
#include <cstddef>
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

} // namespace

bool WriteBytesToFile(const std::filesystem::path& path, std::span<const std::byte> bytes, WorkProgress* progress)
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

    // A write that stops short (a full disk, a size limit) reports the bytes it
    // managed and sets no error, and commit would then keep the truncated file.
    // Written in steps, so a cut of 2 GiB or more never rests on how the
    // layers below split one large write either.
    if (progress)
        progress->SetTotalBytes(static_cast<std::int64_t>(bytes.size()));
    const auto stopped = [progress] { return progress && progress->StopRequested(); };
    DiskProgress disk(file, progress);
    bool written = true;
    for (std::size_t at = 0; written && at < bytes.size() && !stopped();) {
        const auto chunk = static_cast<qint64>(std::min(bytes.size() - at, kWriteStep));
        written = file.write(reinterpret_cast<const char*>(bytes.data() + at), chunk) == chunk;
        if (written)
            disk.Written(static_cast<std::int64_t>(at), chunk);
        at += static_cast<std::size_t>(chunk);
    }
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
