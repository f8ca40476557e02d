#include "playback/playback_device.h"

#include <optional>

#include "playback/output_recovery.h"
#include "playback/play_clock.h"
#include "playback/sdl_audio.h"
#include "playback/song_feed.h"

namespace {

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

    // A lost output, and a new one for a song without one: output_recovery.h.
    void WatchOutput()
    {
        recovery.Look({song->clock, song->feed, song->output, state == PlaybackState::Playing, CurrentFrame(),
                       frozenFrame});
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
