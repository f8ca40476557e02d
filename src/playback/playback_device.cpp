#include "playback/playback_device.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>

#include "core/file_handle.h"
#include "core/log.h"
#include "playback/mpeg_decoder.h"
#include "playback/output_recovery.h"
#include "playback/play_clock.h"
#include "playback/sdl_audio.h"
#include "playback/song_feed.h"

namespace {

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

// One open song: the file, where it stands, what the output pulls, and the
// output while it has one.
struct OpenSong {
    OpenSong(FileHandle f, FileIdentity id, MpegDecoder decoder, const ClockSource& now)
        : file(std::move(f)), identity(id), clock(decoder.Rate(), decoder.LengthFrames()),
          feed(std::move(decoder), clock, now)
    {
    }

    FileHandle file;
    FileIdentity identity;
    PlayClock clock;
    SongFeed feed;
    std::unique_ptr<AudioOutput> output; // null while the song plays (or waits) silently
};

} // namespace

// The state machine: Unavailable, Stopped, Playing, Paused and the pause
// toggle, over the song's feed, its clock and its output.
struct PlaybackDevice::Impl {
    Impl(ClockSource clock, std::unique_ptr<AudioOutputs> audio)
        : now(std::move(clock)), outputs(audio ? std::move(audio) : std::make_unique<SdlAudio>()),
          recovery(*outputs, now)
    {
    }
    ~Impl() { CloseSong(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The position while playing, through the output or by the clock.
    [[nodiscard]] std::int64_t PlayingFrame() const
    {
        if (song->output) {
            return song->feed.Ended() ? song->clock.LengthFrames() : song->clock.HeardFrame(now());
        }
        return song->clock.SilentFrame(now());
    }

    // While playing: the last sound has been heard, or the clock is past it.
    [[nodiscard]] bool AtTheEnd() const
    {
        return song->output ? song->feed.Ended() : PlayingFrame() >= song->clock.LengthFrames();
    }

    [[nodiscard]] std::int64_t CurrentFrame() const
    {
        return state == PlaybackState::Playing ? PlayingFrame() : frozenFrame;
    }

    [[nodiscard]] PlaybackState State() const
    {
        return state == PlaybackState::Playing && AtTheEnd() ? PlaybackState::Stopped : state;
    }

    // Starts or resumes from where the decoder stands (the frozen position),
    // or from seekFrame. The seek and the new position go out together, so a
    // pull in between cannot publish a position from before the seek.
    bool Start(std::optional<std::int64_t> seekFrame = std::nullopt)
    {
        if (!song->output) {
            song->clock.RunSilently(seekFrame.value_or(frozenFrame), now());
            state = PlaybackState::Playing;
            return true;
        }
        {
            PullsHeld held(song->output.get());
            if (seekFrame && !song->feed.SeekTo(*seekFrame)) {
                return false;
            }
            song->feed.Restart();
        }
        song->output->SetPaused(false);
        state = PlaybackState::Playing;
        return true;
    }

    // Silences the output and freezes the position after what it was given.
    void Halt(PlaybackState newState)
    {
        if (!song->output) {
            frozenFrame = CurrentFrame();
            state = newState;
            return;
        }
        song->output->SetPaused(true);
        PullsHeld held(song->output.get());
        frozenFrame = song->feed.NextFrame();
        state = newState;
    }

    // Playing past the end: the output only pulls silence now; pausing it stops that.
    void SettleTheEnd()
    {
        if (state == PlaybackState::Playing && AtTheEnd()) {
            Halt(PlaybackState::Stopped);
            frozenFrame = song->clock.LengthFrames();
        }
    }

    // A lost output goes on silently by the clock from where the listener
    // was; an absent one is looked for once a try is due.
    void WatchOutput()
    {
        if (song->output) {
            const OutputRecovery::Loss loss = recovery.Examine(*song->output, song->clock,
                                                               state == PlaybackState::Playing && !song->feed.Ended());
            if (loss == OutputRecovery::Loss::None) {
                return;
            }
            LogFailure(LogArea::Playback, loss == OutputRecovery::Loss::Reported
                                              ? "the sound output was lost; the song goes on silently"
                                              : "the sound output stopped taking sound; the song goes on silently");
            // An output that reports its loss goes on pulling at its pace
            // (SDL does), so the heard position is still right; a stalled
            // output left it behind, and the song has gone on since.
            const std::int64_t frame =
                loss == OutputRecovery::Loss::Stalled ? song->clock.FrameByClock(now()) : CurrentFrame();
            const PlayClock::Clock::time_point noticed = now();
            outputs->Close(std::move(song->output));
            if (state == PlaybackState::Playing) {
                song->clock.RunSilently(frame, noticed);
            }
            recovery.OutputLost();
        }
        Attach(recovery.TryOutput(song->feed.Format(), song->feed));
    }

    // Hands the song to a newly opened (still paused) output at the position
    // the clock has reached; it fades in when it starts mid-song.
    void Attach(std::unique_ptr<AudioOutput> output)
    {
        if (!output) {
            return;
        }
        const std::int64_t frame = CurrentFrame();
        song->output = std::move(output);
        bool sought = false;
        {
            PullsHeld held(song->output.get());
            sought = song->feed.SeekTo(frame);
            if (sought && state == PlaybackState::Playing) {
                song->feed.FadeInNext();
            }
        }
        if (!sought) {
            outputs->Close(std::move(song->output));
            return;
        }
        if (state == PlaybackState::Playing) {
            Start();
        } else {
            frozenFrame = song->feed.NextFrame();
        }
    }

    bool CloseSong()
    {
        if (!song) {
            return false;
        }
        // The song goes at once; its output closes off this thread.
        outputs->Close(std::move(song->output));
        song.reset();
        state = PlaybackState::Unavailable;
        frozenFrame = 0;
        return true;
    }

    ClockSource now;
    std::unique_ptr<AudioOutputs> outputs;
    OutputRecovery recovery;
    std::unique_ptr<OpenSong> song; // after outputs: closed while they are there
    PlaybackState state = PlaybackState::Unavailable;
    std::int64_t frozenFrame = 0; // position while paused or stopped
    bool pauseToggle = false;
};

PlaybackDevice::PlaybackDevice() : PlaybackDevice(&Clock::now) {}

PlaybackDevice::PlaybackDevice(ClockSource now, std::unique_ptr<AudioOutputs> outputs)
    : impl_(std::make_unique<Impl>(std::move(now), std::move(outputs)))
{
}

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
    auto song = std::make_unique<OpenSong>(std::move(parts.file), parts.identity, std::move(parts.decoder), d.now);
    // Every song tries the real output first; without one it plays silently.
    // Opened paused: nothing sounds until Play.
    const AudioFormat format = song->feed.Format();
    song->output = d.outputs->Open(format, song->feed, AudioOutputs::Attempt::Full);
    d.recovery.SongOpened(format);
    d.song = std::move(song);
    d.state = PlaybackState::Stopped;
    d.frozenFrame = 0;
    return true;
}

bool PlaybackDevice::Close()
{
    return impl_->CloseSong();
}

void PlaybackDevice::WaitForFreeOutput() const
{
    impl_->outputs->WaitUntilFree();
}

void PlaybackDevice::CheckOutput()
{
    Impl& d = *impl_;
    if (!d.song) {
        return;
    }
    d.WatchOutput();
    d.SettleTheEnd();
}

PlaybackState PlaybackDevice::GetState() const
{
    return impl_->song ? impl_->State() : PlaybackState::Unavailable;
}

std::int32_t PlaybackDevice::GetLength() const
{
    return impl_->song ? impl_->song->clock.ToMs(impl_->song->clock.LengthFrames()) : 0;
}

std::int32_t PlaybackDevice::GetPosition() const
{
    const Impl& d = *impl_;
    return d.song ? d.song->clock.ToMs(d.CurrentFrame()) : -1;
}

bool PlaybackDevice::Play(std::int32_t fromMs)
{
    Impl& d = *impl_;
    d.pauseToggle = false;
    if (!d.song || fromMs < -1) {
        return false;
    }
    CheckOutput();
    if (fromMs == -1) {
        if (d.state != PlaybackState::Playing) {
            d.Start();
        }
        return true;
    }
    // Rounded up so that the position read back is fromMs itself.
    return d.Start(d.song->clock.FromMs(fromMs));
}

bool PlaybackDevice::Pause()
{
    Impl& d = *impl_;
    const bool resume = std::exchange(d.pauseToggle, !d.pauseToggle);
    if (!d.song) {
        return false;
    }
    CheckOutput();
    if (resume) {
        if (d.state != PlaybackState::Paused) {
            return false;
        }
        d.Start();
        return true;
    }
    if (d.state != PlaybackState::Playing) {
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
    CheckOutput();
    d.Halt(PlaybackState::Stopped);
    {
        PullsHeld held(d.song->output.get());
        d.song->feed.SeekTo(0);
    }
    d.frozenFrame = 0;
    return true;
}

bool PlaybackDevice::HasOutput() const
{
    return impl_->song && impl_->song->output;
}

bool PlaybackDevice::HoldsFile(const std::filesystem::path& path) const
{
    return impl_->song && impl_->song->identity.IsFile(path);
}
