#include "playback/output_recovery.h"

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

OutputRecovery::Loss OutputRecovery::Examine(const AudioOutput& output, const PlayClock& clock, bool soundDue) const
{
    if (output.GetStatus() == AudioOutput::Status::Lost) {
        return Loss::Reported;
    }
    if (!outputs_.ReportsLoss() && soundDue && clock.SinceHandover(now_()) > stallLimit_) {
        return Loss::Stalled;
    }
    return Loss::None;
}

void OutputRecovery::OutputLost()
{
    nextTry_ = now_();
}

std::unique_ptr<AudioOutput> OutputRecovery::TryOutput(const AudioFormat& format, AudioSource& source)
{
    const Clock::time_point now = now_();
    if (now < nextTry_) {
        return nullptr;
    }
    nextTry_ = now + kRetryPeriod;
    return outputs_.Open(format, source, AudioOutputs::Attempt::Quick);
}
