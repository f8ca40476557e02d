#include "playback/mpeg_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "core/file_handle.h"
#include "core/log.h"
#include "core/long_work.h"
#include "playback/info_frame.h"
#include "playback/read_ahead.h"

namespace {

// mpg123_read may return without output while it skips tags or frames that
// gapless trimming removes; this many empty reads in a row means it is stuck.
constexpr int kMaxEmptyReads = 64;

void LogDecoderFailure(const char* what, mpg123_handle* h, int code)
{
    std::string message = what;
    message += ": ";
    message += h ? mpg123_strerror(h) : mpg123_plain_strerror(code);
    LogFailure(LogArea::Playback, message);
}

} // namespace

mpg123_ssize_t ReadAhead::Read(void* self, void* out, std::size_t n)
{
    return static_cast<ReadAhead*>(self)->ReadSome(static_cast<unsigned char*>(out), n);
}

off_t ReadAhead::Seek(void* self, off_t offset, int whence)
{
    return static_cast<ReadAhead*>(self)->SeekTo(offset, whence);
}

mpg123_ssize_t ReadAhead::ReadSome(unsigned char* out, std::size_t n)
{
    if (progress && progress->StopRequested()) {
        stopped = true;
        return -1;
    }
    if (begin == end) {
        // A request as large as the buffer goes straight to the file.
        unsigned char* into = n >= buffer.size() ? out : buffer.data();
        const std::int64_t got = ::ReadSome(fd, into, into == out ? n : buffer.size());
        if (got <= 0)
            return static_cast<mpg123_ssize_t>(got);
        filePos += static_cast<off_t>(got);
        if (progress)
            progress->AddDoneBytes(got);
        if (into == out) {
            // The buffer holds nothing before the new position now.
            begin = end = 0;
            return static_cast<mpg123_ssize_t>(got);
        }
        begin = 0;
        end = static_cast<std::size_t>(got);
    }
    const std::size_t taken = std::min(n, end - begin);
    std::memcpy(out, buffer.data() + begin, taken);
    begin += taken;
    return static_cast<mpg123_ssize_t>(taken);
}

off_t ReadAhead::SeekTo(off_t offset, int whence)
{
    const off_t here = filePos - static_cast<off_t>(end - begin);
    const off_t bufferStart = filePos - static_cast<off_t>(end);
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = here;
    } else if (whence == SEEK_END) {
        // The file's size, the descriptor put back where the buffer expects it.
        base = ::SeekTo(fd, 0, SEEK_END);
        if (base < 0 || ::SeekTo(fd, filePos, SEEK_SET) != filePos)
            return -1;
    } else if (whence != SEEK_SET) {
        return -1;
    }
    // The target is worked out here, in the width libmpg123 gets, before the
    // descriptor moves: one past its range must not wrap into another place.
    off_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    if (target >= bufferStart && target <= filePos) {
        begin = static_cast<std::size_t>(target - bufferStart);
        return target;
    }
    if (::SeekTo(fd, target, SEEK_SET) != target)
        return -1;
    filePos = target;
    begin = end = 0;
    return target;
}

MpegDecoder::MpegDecoder(Handle handle) : handle_(std::move(handle)) {}
MpegDecoder::MpegDecoder(MpegDecoder&&) noexcept = default;
MpegDecoder& MpegDecoder::operator=(MpegDecoder&&) noexcept = default;
MpegDecoder::~MpegDecoder() = default;

namespace {

// libmpg123 read the same info frame and makes of it the length that was checked.
bool DecoderAgrees(mpg123_handle* h, const StatedLength& stated)
{
    long delay = -1, padding = -1;
    double unused = 0;
    return mpg123_getstate(h, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK
        && mpg123_getstate(h, MPG123_ENC_PADDING, &padding, &unused) == MPG123_OK
        && delay == stated.delay && padding == stated.padding
        && mpg123_framelength(h) == stated.frames && mpg123_length(h) == stated.Samples();
}

} // namespace

std::optional<MpegDecoder> MpegDecoder::Open(int fd, WorkProgress* progress)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    const off_t start = SeekTo(fd, 0, SEEK_CUR);
    if (start < 0) {
        LogFailure(LogArea::Playback, "the song's file cannot be positioned");
        return std::nullopt;
    }
    std::optional<MpegDecoder> decoder = OpenAt(fd, start, Length::Exact, progress);
    if (decoder || progress == nullptr || !progress->StopRequested())
        return decoder;
    // Counting was stopped: the song opens afresh with the estimated length.
    LogFailure(LogArea::Playback, "the length count was stopped; the length is an estimate");
    if (SeekTo(fd, start, SEEK_SET) != start)
        return std::nullopt;
    return OpenAt(fd, start, Length::Estimate, nullptr);
}

std::optional<MpegDecoder> MpegDecoder::OpenAt(int fd, off_t start, Length length, WorkProgress* progress)
{
    int error = MPG123_OK;
    MpegDecoder decoder(Handle(mpg123_new(nullptr, &error), &mpg123_delete));
    mpg123_handle* h = decoder.handle_.get();
    if (h == nullptr) {
        LogDecoderFailure("mpg123_new", nullptr, error);
        return std::nullopt;
    }
    // The info frame is looked for where the file begins, so only a stream that begins there can be measured by it.
    const std::optional<StatedLength> stated =
        length == Length::Exact && start == 0 ? ReadStatedLength(fd) : std::nullopt;
    const std::int64_t fileEnd = SeekTo(fd, 0, SEEK_END);
    if (fileEnd < 0 || SeekTo(fd, start, SEEK_SET) != start) {
        LogFailure(LogArea::Playback, "the song's file cannot be positioned");
        return std::nullopt;
    }
    // No Frankenstein streams: the format cannot change mid-song and decoding
    // ends where an info frame says the song ends, before any junk after it.
    decoder.reader_ = std::make_unique<Reader>(fd);
    decoder.reader_->filePos = start;
    if (mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN, 0.0) != MPG123_OK
        || mpg123_replace_reader_handle(h, &Reader::Read, &Reader::Seek, nullptr) != MPG123_OK
        || mpg123_open_handle(h, decoder.reader_.get()) != MPG123_OK) {
        LogDecoderFailure("opening the stream", h, 0);
        return std::nullopt;
    }
    int encoding = 0;
    if (mpg123_getformat(h, &decoder.rate_, &decoder.channels_, &encoding) != MPG123_OK
        || decoder.rate_ <= 0 || (decoder.channels_ != 1 && decoder.channels_ != 2)) {
        LogDecoderFailure("no MPEG audio format found", h, 0);
        return std::nullopt;
    }
    // Only this one output format, so the stream cannot change it under the device.
    if (mpg123_format_none(h) != MPG123_OK
        || mpg123_format(h, decoder.rate_, decoder.channels_, MPG123_ENC_SIGNED_16) != MPG123_OK) {
        return std::nullopt;
    }
    if (length == Length::Exact && !(stated && DecoderAgrees(h, *stated))) {
        // Without an info frame the file agrees with, only a full scan gives the exact length.
        if (progress)
            progress->SetTotalBytes(fileEnd - start);
        decoder.reader_->progress = progress;
        const int scanned = mpg123_scan(h);
        decoder.reader_->progress = nullptr;
        // A stopped read ends the scan as the file's end would, with the frames
        // counted so far: that count is no length at all.
        if (decoder.reader_->stopped)
            return std::nullopt;
        if (scanned != MPG123_OK) {
            LogDecoderFailure("scanning for the length", h, 0);
            return std::nullopt;
        }
    }
    decoder.lengthFrames_ = mpg123_length(h);
    if (decoder.lengthFrames_ <= 0) {
        LogFailure(LogArea::Playback, "the song has no length");
        return std::nullopt;
    }
    // The parser accepts a lot of junk; only a frame that really decodes counts.
    std::array<unsigned char, 4608> probe{};
    bool done = false;
    if (decoder.Read(probe.data(), probe.size(), done) == 0 || decoder.Seek(0) != 0) {
        LogDecoderFailure("no frame decodes", h, 0);
        return std::nullopt;
    }
    return decoder;
}

std::size_t MpegDecoder::Read(unsigned char* out, std::size_t size, bool& done)
{
    const std::size_t frameBytes = FrameBytes();
    size = size / frameBytes * frameBytes;
    std::size_t filled = 0;
    int emptyReads = 0;
    while (filled < size) {
        std::size_t got = 0;
        const int result = mpg123_read(handle_.get(), out + filled, size - filled, &got);
        filled += got;
        if (result == MPG123_DONE) {
            done = true;
            break;
        }
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            // Damage it could not resync past: the song ends here.
            done = true;
            break;
        }
        emptyReads = got == 0 ? emptyReads + 1 : 0;
        if (emptyReads > kMaxEmptyReads) {
            done = true;
            break;
        }
    }
    return filled;
}

std::int64_t MpegDecoder::Seek(std::int64_t frame)
{
    const off_t reached = mpg123_seek(handle_.get(), static_cast<off_t>(frame), SEEK_SET);
    return reached < 0 ? -1 : static_cast<std::int64_t>(reached);
}
