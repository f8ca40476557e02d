#include "cut/song_cut.h"

#include "core/file_handle.h"
#include "core/log.h"
#include "core/long_work.h"
#include "cut/save_system.h"

#include <QtCore/QSaveFile>
#include <QtCore/QString>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace {

// Written this many bytes at a time: progress and a request to stop are seen
// several times a second even on a slow medium.
constexpr std::size_t kWriteStep = std::size_t{8} << 20;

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
        StartWriteBack(file_.handle(), at, n);
        if (pendingBytes_ > 0)
            WaitForWriteBack(file_.handle(), pendingAt_, pendingBytes_);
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
    QSaveFile file(QtPath(path));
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
    bool ok = written && !stopped() && file.flush() && SyncToDisk(file.handle()) && file.error() == QFileDevice::NoError;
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
        // The system's own copy where it has one; otherwise the bytes go through the program.
        switch (SystemCopy(song.Get(), cut.Range(), file.handle(), static_cast<std::int64_t>(kWriteStep), written)) {
        case SystemCopyResult::Copied:
            return cut.Unchanged(song);
        case SystemCopyResult::Failed:
            return false;
        case SystemCopyResult::NotHere:
            break;
        }
        const auto writeStep = [&](std::span<const std::byte> bytes) {
            return WriteStep(file, bytes) && written(static_cast<std::int64_t>(bytes.size()));
        };
        return CopyCut(cut, song, writeStep, progress) && cut.Unchanged(song);
    });
}

