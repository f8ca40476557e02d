#include "playback/output_recovery.h"

#include "core/log.h"

namespace {

// How often a song without an output looks for one.
constexpr std::chrono::seconds kRetryPeriod{1};

// How long an output may take no sound, beyond its two pulls, before it counts as gone.
constexpr std::chrono::seconds kStallTime{1};

} // namespace

OutputRecovery::OutputRecovery(AudioOutputs& outputs, const ClockSource& now) : outputs_(outputs), now_(now) {}

void OutputRecovery::SongOpened(const AudioFormat& format)
{
    stallLimit_ = kStallTime + std::chrono::milliseconds(2000 * format.framesPerPull / format.rate);
    nextTry_ = now_() + kRetryPeriod;
}

OutputRecovery::Loss OutputRecovery::Examine(const Song& song) const
{
    if (song.output->GetStatus() == AudioOutput::Status::Lost) {
        return Loss::Reported;
    }
    const bool soundDue = song.playing && !song.feed.Ended();
    if (!outputs_.ReportsLoss() && soundDue && song.clock.SinceHandover(now_()) > stallLimit_) {
        return Loss::Stalled;
    }
    return Loss::None;
}

void OutputRecovery::Look(const Song& song)
{
    if (song.output) {
        const Loss loss = Examine(song);
        if (loss == Loss::None) {
            return;
        }
        LogFailure(LogArea::Playback, loss == Loss::Reported
                                          ? "the sound output was lost; the song goes on silently"
                                          : "the sound output stopped taking sound; the song goes on silently");
        // An output that reports its loss goes on pulling at its pace (SDL
        // does), so the heard position is still right; a stalled output left
        // it behind, and the song has gone on since.
        const std::int64_t frame = loss == Loss::Stalled ? song.clock.FrameByClock(now_()) : song.listenerFrame;
        const Clock::time_point noticed = now_();
        outputs_.Close(std::move(song.output));
        if (song.playing) {
            song.clock.RunSilently(frame, noticed);
        }
        // Another output may answer at once.
        nextTry_ = noticed;
    }
    const Clock::time_point now = now_();
    if (now < nextTry_) {
        return;
    }
    nextTry_ = now + kRetryPeriod;
    Attach(song, outputs_.Open(song.feed.Format(), song.feed, AudioOutputs::Attempt::Quick));
}

void OutputRecovery::Attach(const Song& song, std::unique_ptr<AudioOutput> output)
{
    if (!output) {
        return;
    }
    // Silent until now: the listener is where the clock has it.
    const std::int64_t frame = song.playing ? song.clock.SilentFrame(now_()) : song.frozenFrame;
    song.output = std::move(output);
    bool sought = false;
    {
        PullsHeld held(song.output.get());
        sought = song.feed.SeekTo(frame);
        if (sought && song.playing) {
            song.feed.FadeInNext();
            song.feed.Restart();
        }
    }
    if (!sought) {
        outputs_.Close(std::move(song.output));
        return;
    }
    if (song.playing) {
        song.output->SetPaused(false);
    } else {
        song.frozenFrame = song.feed.NextFrame();
    }
}
