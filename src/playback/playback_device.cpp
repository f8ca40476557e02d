#include "playback/playback_device.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include "playback/mpeg_decoder.h"
#include "playback/sdl_audio.h"
#include "core/file_handle.h"
#include "core/log.h"

namespace {

using Clock = std::chrono::steady_clock;

bool HasMpegExtension(const std::filesystem::path& path)
{
    // As UTF-8 bytes: a name outside the system's code page must not throw.
    const std::u8string utf8 = path.filename().u8string();
    const std::string name(utf8.begin(), utf8.end());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return extension == "mp3" || extension == "mp2" || extension == "mp1";
}

// A power of two (SDL rebuffers other sizes, and its timed drivers then call
// back at the wrong pace) of 64 to 100 ms of sound per callback: each wake-up
// of the audio thread costs far more than the decoding it does, so a few
// large buffers cost half the CPU time of many small ones, while a pause is
// still heard after one or two buffers, within a fifth of a second.
Uint16 BufferFrames(long rate)
{
    Uint16 frames = 256;
    while (frames < 8192 && frames * 2 <= rate / 10) {
        frames *= 2;
    }
    return frames;
}

// Where the sound handed to SDL last time came from: the song frame it
// started at, how many song frames it held, and when it was handed over.
struct Handover {
    std::int64_t startFrame = 0;
    std::int64_t frames = 0;
    Clock::time_point at{};
};

// Frames played in the time from then to now at rate, capped first so that a
// long wait cannot overflow.
std::int64_t FramesSince(Clock::time_point then, Clock::time_point now, long rate)
{
    const auto elapsed = std::clamp<Clock::duration>(now - then, Clock::duration::zero(), std::chrono::hours(1000));
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000 * rate / 1'000'000;
}

// When the sound comes back in the middle of a song, it swells in over this
// long instead of starting with a step, which would click.
constexpr std::chrono::milliseconds kFadeInTime{20};

// How often a song without an output looks for one.
constexpr std::chrono::seconds kRetryPeriod{1};

// On a driver that reports no lost output, an output that has taken no sound
// for this long beyond its two buffers, while playing, has gone. Elsewhere
// (a slow machine, a debugger) a late callback is no loss.
constexpr std::chrono::seconds kStallTime{1};

// One open song. The audio callback owns the decoder while the device runs;
// the window thread touches it only under SDL_LockAudioDevice.
struct Song {
    Song(FileHandle f, FileIdentity id, MpegDecoder d, const PlaybackDevice::ClockSource& clock)
        : file(std::move(f)), identity(id), decoder(std::move(d)),
          lengthMs(static_cast<std::int32_t>(decoder.LengthFrames() * 1000 / decoder.Rate())), now(clock),
          stallLimit(kStallTime + std::chrono::milliseconds(2000 * BufferFrames(decoder.Rate()) / decoder.Rate()))
    {
    }

    // The song frame the listener hears now, while playing.
    [[nodiscard]] std::int64_t HeardFrame() const
    {
        Handover last;
        {
            std::lock_guard lock(handoverMutex);
            last = handover;
        }
        const std::int64_t played = FramesSince(last.at, now(), decoder.Rate());
        return last.startFrame + std::min(played, last.frames);
    }

    // While playing: the callback has not run for far longer than a buffer.
    [[nodiscard]] bool Stalled() const
    {
        std::lock_guard lock(handoverMutex);
        return now() - handover.at > stallLimit;
    }

    // Where the song would be had the sound gone on since the last buffer.
    [[nodiscard]] std::int64_t FrameByClock() const
    {
        Handover last;
        {
            std::lock_guard lock(handoverMutex);
            last = handover;
        }
        return std::min(last.startFrame + FramesSince(last.at, now(), decoder.Rate()), decoder.LengthFrames());
    }

    void Publish(std::int64_t startFrame, std::int64_t frames)
    {
        const Clock::time_point at = now();
        std::lock_guard lock(handoverMutex);
        handover = {startFrame, frames, at};
    }

    [[nodiscard]] std::int32_t FrameToMs(std::int64_t frame) const
    {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(frame * 1000 / decoder.Rate(), 0, lengthMs));
    }

    // Seeks; false when the decoder refuses. Call with the device locked.
    bool SeekTo(std::int64_t frame)
    {
        const std::int64_t reached = decoder.Seek(std::clamp<std::int64_t>(frame, 0, decoder.LengthFrames()));
        if (reached < 0) {
            return false;
        }
        nextFrame = reached;
        decoderDone = false;
        ended.store(false);
        return true;
    }

    [[nodiscard]] SDL_AudioSpec Spec()
    {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(decoder.Rate());
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(decoder.Channels());
        want.samples = BufferFrames(decoder.Rate());
        want.callback = &Song::Feed;
        want.userdata = this;
        return want;
    }

    static void SDLCALL Feed(void* self, Uint8* out, int len) noexcept
    {
        static_cast<Song*>(self)->Fill(out, static_cast<std::size_t>(len));
    }

    void Fill(Uint8* out, std::size_t len)
    {
        const std::int64_t startFrame = nextFrame;
        std::size_t filled = 0;
        if (!decoderDone) {
            filled = decoder.Read(out, len, decoderDone);
        }
        std::memset(out + filled, 0, len - filled); // signed 16-bit silence
        const auto frames = static_cast<std::int64_t>(filled / decoder.FrameBytes());
        FadeIn(reinterpret_cast<std::int16_t*>(out), frames);
        nextFrame += frames;
        Publish(startFrame, frames);
        // The buffer before this one held the last samples and has been heard.
        if (frames == 0 && decoderDone) {
            ended.store(true);
        }
    }

    void FadeIn(std::int16_t* samples, std::int64_t frames)
    {
        const std::int64_t total = decoder.Rate() * kFadeInTime.count() / 1000;
        const int channels = decoder.Channels();
        for (std::int64_t i = 0; i < frames && fadeInDone < total; ++i, ++fadeInDone) {
            for (int c = 0; c < channels; ++c) {
                std::int16_t& sample = samples[i * channels + c];
                sample = static_cast<std::int16_t>(sample * fadeInDone / total);
            }
        }
    }

    FileHandle file;
    FileIdentity identity;
    MpegDecoder decoder;
    const std::int32_t lengthMs;
    const PlaybackDevice::ClockSource& now;
    const Clock::duration stallLimit;

    // Callback side, or the window thread with the device locked.
    std::int64_t nextFrame = 0; // song frame the next buffer starts at
    bool decoderDone = false;
    std::int64_t fadeInDone = std::numeric_limits<std::int64_t>::max(); // frames of the fade-in played

    mutable std::mutex handoverMutex; // held only to copy a Handover
    Handover handover;
    std::atomic<bool> ended{false};

    // Last, so it closes first: the callback stops before the rest goes.
    // Closed while the song plays silently.
    AudioDevice device;
};

} // namespace

struct PlaybackDevice::Impl {
    explicit Impl(ClockSource clock) : now(std::move(clock)) {}

    // The position while playing, through the output or by the clock.
    [[nodiscard]] std::int64_t PlayingFrame() const
    {
        if (song->device.IsOpen()) {
            return song->ended.load() ? song->decoder.LengthFrames() : song->HeardFrame();
        }
        return std::min(silentFrom + FramesSince(silentSince, now(), song->decoder.Rate()),
                        song->decoder.LengthFrames());
    }

    // While playing: the last sound has been heard, or the clock is past it.
    [[nodiscard]] bool AtTheEnd() const
    {
        return song->device.IsOpen() ? song->ended.load() : PlayingFrame() >= song->decoder.LengthFrames();
    }

    [[nodiscard]] std::int64_t CurrentFrame() const
    {
        return state == PlaybackState::Playing ? PlayingFrame() : frozenFrame;
    }

    // Starts or resumes from where the decoder stands (the frozen position),
    // or from seekFrame. The seek and the new position go out together, so a
    // callback in between cannot publish a position from before the seek.
    bool Start(std::optional<std::int64_t> seekFrame = std::nullopt)
    {
        if (!song->device.IsOpen()) {
            silentFrom = std::clamp<std::int64_t>(seekFrame.value_or(frozenFrame), 0, song->decoder.LengthFrames());
            silentSince = now();
            state = PlaybackState::Playing;
            return true;
        }
        {
            DeviceLock lock(song->device);
            if (seekFrame && !song->SeekTo(*seekFrame)) {
                return false;
            }
            song->ended.store(false);
            song->Publish(song->nextFrame, 0);
        }
        SDL_PauseAudioDevice(song->device.Id(), 0);
        state = PlaybackState::Playing;
        return true;
    }

    // Silences the device and freezes the position after what it was given.
    void Halt(PlaybackState newState)
    {
        if (!song->device.IsOpen()) {
            frozenFrame = CurrentFrame();
            state = newState;
            return;
        }
        SDL_PauseAudioDevice(song->device.Id(), 1);
        DeviceLock lock(song->device);
        frozenFrame = song->nextFrame;
        state = newState;
    }

    // A lost output goes on silently by the clock from where the listener
    // was; an absent one is looked for once a retry is due.
    void WatchOutput()
    {
        if (!song) {
            return;
        }
        if (song->device.IsOpen()) {
            const bool lost = SDL_GetAudioDeviceStatus(song->device.Id()) == SDL_AUDIO_STOPPED;
            const bool stalled = !lost && !audio.ReportsLostOutput() && state == PlaybackState::Playing
                && !song->ended.load() && song->Stalled();
            if (!lost && !stalled) {
                return;
            }
            LogFailure(LogArea::Playback, lost ? "the sound output was lost; the song goes on silently"
                                               : "the sound output stopped taking sound; the song goes on silently");
            // SDL goes on calling back at the output's pace after a loss it
            // reports, so the heard position is still right; a stalled output
            // left it behind, and the song has gone on since.
            const std::int64_t frame = stalled ? song->FrameByClock() : CurrentFrame();
            const Clock::time_point noticed = now();
            audio.CloseLater(std::move(song->device));
            if (state == PlaybackState::Playing) {
                silentFrom = frame;
                silentSince = noticed;
            }
            // Another server (or the same one back) may answer at once.
            nextRetry = noticed;
        }
        if (now() >= nextRetry) {
            nextRetry = now() + kRetryPeriod;
            Attach(audio.OpenOutput(song->Spec(), AudioSystem::Attempt::Quick));
        }
    }

    // Hands the song to a newly opened (still paused) output at the position
    // the clock has reached; it fades in when it starts mid-song.
    void Attach(AudioDevice device)
    {
        if (!device.IsOpen()) {
            return;
        }
        const std::int64_t frame = CurrentFrame();
        song->device = std::move(device);
        bool sought = false;
        {
            DeviceLock lock(song->device);
            sought = song->SeekTo(frame);
            if (sought && state == PlaybackState::Playing) {
                song->fadeInDone = 0;
            }
        }
        if (!sought) {
            // Not under the lock: SDL's close takes it on another thread.
            audio.CloseLater(std::move(song->device));
            return;
        }
        if (state == PlaybackState::Playing) {
            Start();
        } else {
            frozenFrame = song->nextFrame;
        }
    }

    ClockSource now;
    AudioSystem audio;
    std::unique_ptr<Song> song; // after audio: closed before SDL's audio quits
    PlaybackState state = PlaybackState::Unavailable;
    std::int64_t frozenFrame = 0; // position while paused or stopped
    bool pauseToggle = false;
    // While playing without an output: from which frame, since when.
    std::int64_t silentFrom = 0;
    Clock::time_point silentSince{};
    Clock::time_point nextRetry{};
};

PlaybackDevice::PlaybackDevice() : PlaybackDevice(&Clock::now) {}

PlaybackDevice::PlaybackDevice(ClockSource now) : impl_(std::make_unique<Impl>(std::move(now))) {}

PlaybackDevice::~PlaybackDevice() = default;

struct PreparedSong::Parts {
    FileHandle file;
    FileIdentity identity;
    MpegDecoder decoder;
};

PreparedSong::PreparedSong() = default;
PreparedSong::~PreparedSong() = default;
PreparedSong::PreparedSong(PreparedSong&&) noexcept = default;
PreparedSong& PreparedSong::operator=(PreparedSong&&) noexcept = default;

PreparedSong PlaybackDevice::PrepareSong(const std::filesystem::path& path, WorkProgress* progress)
{
    PreparedSong prepared;
    if (!HasMpegExtension(path)) {
        return prepared;
    }
    FileHandle file = OpenForReading(path);
    if (!file.IsOpen()) {
        LogFailure(LogArea::Playback, std::string("cannot open the song: ") + ErrnoText(errno));
        return prepared;
    }
    const std::optional<FileIdentity> identity = FileIdentity::Of(file);
    if (!identity) {
        LogFailure(LogArea::Playback, "the song is not a regular file");
        return prepared;
    }
    std::optional<MpegDecoder> decoder = MpegDecoder::Open(file.Get(), progress);
    if (!decoder) {
        return prepared;
    }
    const std::int64_t lengthMs = decoder->LengthFrames() * 1000 / decoder->Rate();
    if (lengthMs <= 0 || lengthMs > std::numeric_limits<std::int32_t>::max()) {
        return prepared;
    }
    prepared.parts_ = std::make_unique<PreparedSong::Parts>(
        PreparedSong::Parts{std::move(file), *identity, std::move(*decoder)});
    return prepared;
}

bool PlaybackDevice::Open(const std::filesystem::path& path)
{
    Close();
    return Open(PrepareSong(path));
}

bool PlaybackDevice::Open(PreparedSong prepared)
{
    Close();
    if (!prepared) {
        return false;
    }
    Impl& d = *impl_;
    PreparedSong::Parts& parts = *prepared.parts_;
    auto song = std::make_unique<Song>(std::move(parts.file), parts.identity, std::move(parts.decoder), d.now);
    // Every song tries the real output first; without one it plays silently.
    // Opened paused: nothing sounds until Play.
    song->device = d.audio.OpenOutput(song->Spec(), AudioSystem::Attempt::Full);
    d.nextRetry = d.now() + kRetryPeriod;
    d.song = std::move(song);
    d.state = PlaybackState::Stopped;
    d.frozenFrame = 0;
    return true;
}

bool PlaybackDevice::Close()
{
    if (!impl_->song) {
        return false;
    }
    // The song goes at once; its output closes off this thread.
    impl_->audio.CloseLater(std::move(impl_->song->device));
    impl_->song.reset();
    impl_->state = PlaybackState::Unavailable;
    impl_->frozenFrame = 0;
    return true;
}

void PlaybackDevice::WaitForFreeOutput() const
{
    impl_->audio.FinishClosingInTheWay();
}

PlaybackState PlaybackDevice::GetState()
{
    Impl& d = *impl_;
    d.WatchOutput();
    if (d.state == PlaybackState::Playing && d.AtTheEnd()) {
        // The callback only fills silence now; pausing the device stops it running.
        d.Halt(PlaybackState::Stopped);
        d.frozenFrame = d.song->decoder.LengthFrames();
    }
    return d.state;
}

std::int32_t PlaybackDevice::GetLength() const
{
    return impl_->song ? impl_->song->lengthMs : 0;
}

std::int32_t PlaybackDevice::GetPosition() const
{
    Impl& d = *impl_;
    if (!d.song) {
        return -1;
    }
    d.WatchOutput();
    return d.song->FrameToMs(d.CurrentFrame());
}

bool PlaybackDevice::Play(std::int32_t fromMs)
{
    Impl& d = *impl_;
    d.pauseToggle = false;
    if (!d.song || fromMs < -1) {
        return false;
    }
    const PlaybackState state = GetState();
    if (fromMs == -1) {
        if (state != PlaybackState::Playing) {
            d.Start();
        }
        return true;
    }
    // Rounded up so that the position read back is fromMs itself.
    return d.Start((static_cast<std::int64_t>(fromMs) * d.song->decoder.Rate() + 999) / 1000);
}

bool PlaybackDevice::Pause()
{
    Impl& d = *impl_;
    const bool resume = std::exchange(d.pauseToggle, !d.pauseToggle);
    if (!d.song) {
        return false;
    }
    const PlaybackState state = GetState();
    if (resume) {
        if (state != PlaybackState::Paused) {
            return false;
        }
        d.Start();
        return true;
    }
    if (state != PlaybackState::Playing) {
        return false;
    }
    d.Halt(PlaybackState::Paused);
    return true;
}

bool PlaybackDevice::Stop()
{
    Impl& d = *impl_;
    if (!d.song) {
        return false;
    }
    d.WatchOutput();
    d.Halt(PlaybackState::Stopped);
    if (d.song->device.IsOpen()) {
        DeviceLock lock(d.song->device);
        d.song->SeekTo(0);
    } else {
        d.song->SeekTo(0);
    }
    d.frozenFrame = 0;
    return true;
}

bool PlaybackDevice::HasOutput() const
{
    return impl_->song && impl_->song->device.IsOpen();
}

bool PlaybackDevice::HoldsFile(const std::filesystem::path& path) const
{
    if (!impl_->song) {
        return false;
    }
    return impl_->song->identity.IsFile(path);
}
