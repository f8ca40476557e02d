/*
 * Helpers for the playback tests: finding songs through an environment variable, setting
 * environment variables, decoding songs directly with libmpg123 as the reference the device is
 * compared with, counting decoded frames, estimating a length, polling a condition until a
 * deadline, and a temporary directory removed with its object. Every decoder here asks for signed
 * 16-bit samples at the song's own rate and channels, and opens files through DecoderName.
 */
#include "test_support.h"

#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include <mpg123.h>

std::filesystem::path SongPath(const std::string& name)
{
    const char* dir = std::getenv("ZEMBROT_SONGS_DIR");
    if (dir == nullptr || *dir == '\0') {
        throw std::runtime_error("ZEMBROT_SONGS_DIR is not set; run the tests through ctest");
    }
    // The name is read as UTF-8 bytes, so a non-ASCII song name gives the same path on every
    // platform rather than going through the narrow locale encoding.
    const std::u8string utf8(reinterpret_cast<const char8_t*>(name.data()), name.size());
    return std::filesystem::path(dir) / std::filesystem::path(utf8);
}

void SetEnvironment(const char* name, const std::string& value)
{
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

namespace {

// libmpg123 takes a file name in UTF-8 on Windows and as it is elsewhere.
std::string DecoderName(const std::filesystem::path& path)
{
#ifdef _WIN32
    const std::u8string name = path.u8string();
    return {name.begin(), name.end()};
#else
    return path.native();
#endif
}

} // namespace

DecodedSong DecodeDirectly(const std::filesystem::path& path)
{
    int error = MPG123_OK;
    // The unique_ptr frees the handle with mpg123_delete on every exit, the throw included.
    std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)> handle(mpg123_new(nullptr, &error), &mpg123_delete);
    mpg123_handle* h = handle.get();
    DecodedSong song;
    int encoding = 0;
    if (h == nullptr || mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0) != MPG123_OK
        || mpg123_open(h, DecoderName(path).c_str()) != MPG123_OK
        || mpg123_getformat(h, &song.rate, &song.channels, &encoding) != MPG123_OK) {
        throw std::runtime_error("cannot decode " + path.string());
    }
    // Clearing all formats and then allowing only the song's own rate and channels in signed
    // 16-bit fixes the output, so no conversion enters the reference.
    mpg123_format_none(h);
    mpg123_format(h, song.rate, song.channels, MPG123_ENC_SIGNED_16);
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        std::size_t got = 0;
        const int result = mpg123_read(h, buffer.data(), buffer.size(), &got);
        const auto* first = reinterpret_cast<const std::int16_t*>(buffer.data());
        // got counts bytes, two per sample; bytes from a read that also ended the stream are kept
        // before the loop stops.
        song.samples.insert(song.samples.end(), first, first + got / 2);
        // MPG123_NEW_FORMAT only reports the fixed format, so reading goes on; MPG123_DONE or any
        // error ends the loop.
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            break; // done, or damage it cannot get past
        }
    }
    return song;
}

namespace {

using DecoderHandle = std::unique_ptr<mpg123_handle, decltype(&mpg123_delete)>;

// The song opened gapless, in its own rate and channels as 16-bit samples.
DecoderHandle OpenGapless(const std::filesystem::path& path, long& rate, int& channels)
{
    int error = MPG123_OK;
    DecoderHandle handle(mpg123_new(nullptr, &error), &mpg123_delete);
    mpg123_handle* h = handle.get();
    int encoding = 0;
    if (h == nullptr
        || mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN, 0.0) != MPG123_OK
        || mpg123_open(h, DecoderName(path).c_str()) != MPG123_OK || mpg123_getformat(h, &rate, &channels, &encoding) != MPG123_OK
        || mpg123_format_none(h) != MPG123_OK || mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) {
        throw std::runtime_error("cannot decode " + path.string());
    }
    return handle;
}

} // namespace

std::int64_t CountDecodedFrames(const std::filesystem::path& path)
{
    long rate = 0;
    int channels = 0;
    const DecoderHandle handle = OpenGapless(path, rate, channels);
    mpg123_handle* h = handle.get();
    // The scan walks the whole stream before the read loop begins.
    if (mpg123_scan(h) != MPG123_OK)
        throw std::runtime_error("cannot scan " + path.string());
    std::vector<unsigned char> buffer(1 << 16);
    std::int64_t bytes = 0;
    for (;;) {
        std::size_t got = 0;
        const int result = mpg123_read(h, buffer.data(), buffer.size(), &got);
        bytes += static_cast<std::int64_t>(got);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
    }
    // A frame is two bytes per channel: 3528000 bytes of stereo are 882000 frames.
    return bytes / (2 * channels);
}

std::int32_t EstimatedLengthMs(const std::filesystem::path& path)
{
    long rate = 0;
    int channels = 0;
    const DecoderHandle handle = OpenGapless(path, rate, channels);
    // mpg123_length counts frames, here without a scan; 264600 frames at 44100 Hz give 6000 ms,
    // the division dropping any fraction.
    return static_cast<std::int32_t>(mpg123_length(handle.get()) * 1000 / rate);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            // The condition is checked once more, so one that became true during the last sleep
            // still counts.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

ScratchDir::ScratchDir()
{
    std::random_device random;
    // A random suffix keeps test processes running at the same time out of each other's
    // directories.
    path_ = std::filesystem::temp_directory_path() / ("zembrot-test-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
