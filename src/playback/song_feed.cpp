#include "playback/song_feed.h"

#include <algorithm>
#include <chrono>

namespace {

// When the sound comes back in the middle of a song, it swells in over this
// long instead of starting with a step, which would click.
constexpr std::chrono::milliseconds kFadeInTime{20};

// How far ahead the decoder runs. Decoding a pull's worth after each wait of
// a pull, the output's thread found libmpg123's tables and state gone from
// the caches and took about half as long again as decoding the same sound in
// one go; in bursts of a second, about a tenth more. A pause is no slower:
// what was decoded ahead stays here, and the output holds no more than before.
constexpr std::chrono::seconds kDecodeAhead{1};

// A power of two (SDL rebuffers other sizes, and its timed drivers then call
// back at the wrong pace) of 64 to 100 ms of sound per pull: each wake-up of
// the output's thread costs about as much as decoding the sound it takes, so
// a few large pulls cost far less than many small ones, while a pause is
// still heard after one or two of them, within a fifth of a second (pulls
// twice as long were heard for a quarter of a second after a pause).
int FramesPerPull(long rate)
{
    int frames = 256;
    while (frames < 8192 && frames * 2 <= rate / 10) {
        frames *= 2;
    }
    return frames;
}

} // namespace

SongFeed::SongFeed(MpegDecoder decoder, PlayClock& clock, const ClockSource& now)
    : decoder_(std::move(decoder)), clock_(clock), now_(now),
      ahead_(static_cast<std::size_t>(decoder_.Rate() * kDecodeAhead.count() * decoder_.Channels()))
{
}

AudioFormat SongFeed::Format() const
{
    return {decoder_.Rate(), decoder_.Channels(), FramesPerPull(decoder_.Rate())};
}

std::size_t SongFeed::TakeFrames(std::span<std::int16_t> out)
{
    const auto channels = static_cast<std::size_t>(decoder_.Channels());
    std::size_t taken = 0; // samples
    while (taken < out.size()) {
        if (aheadBegin_ == aheadEnd_) {
            if (decoderDone_) {
                break;
            }
            const std::size_t bytes = decoder_.Read(reinterpret_cast<unsigned char*>(ahead_.data()),
                                                    ahead_.size() * sizeof(std::int16_t), decoderDone_);
            aheadBegin_ = 0;
            aheadEnd_ = bytes / sizeof(std::int16_t);
            continue;
        }
        const std::size_t n = std::min(out.size() - taken, aheadEnd_ - aheadBegin_);
        std::copy_n(ahead_.data() + aheadBegin_, n, out.data() + taken);
        aheadBegin_ += n;
        taken += n;
    }
    return taken / channels;
}

void SongFeed::Fill(std::span<std::int16_t> out) noexcept
{
    const std::int64_t startFrame = nextFrame_;
    const std::size_t frames = TakeFrames(out);
    const std::size_t samples = frames * static_cast<std::size_t>(decoder_.Channels());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(samples), out.end(), std::int16_t{0}); // silence
    FadeIn(out.first(samples));
    nextFrame_ += static_cast<std::int64_t>(frames);
    clock_.HandedOver(startFrame, static_cast<std::int64_t>(frames), now_());
    // Nothing left to take: the pull before this one held the last samples
    // and has been heard.
    if (frames == 0 && !out.empty()) {
        ended_.store(true);
    }
}

void SongFeed::FadeIn(std::span<std::int16_t> samples)
{
    const std::int64_t total = decoder_.Rate() * kFadeInTime.count() / 1000;
    const int channels = decoder_.Channels();
    const auto frames = static_cast<std::int64_t>(samples.size()) / channels;
    for (std::int64_t i = 0; i < frames && fadeInDone_ < total; ++i, ++fadeInDone_) {
        for (int c = 0; c < channels; ++c) {
            std::int16_t& sample = samples[static_cast<std::size_t>(i * channels + c)];
            sample = static_cast<std::int16_t>(sample * fadeInDone_ / total);
        }
    }
}

bool SongFeed::SeekTo(std::int64_t frame)
{
    const std::int64_t reached = decoder_.Seek(std::clamp<std::int64_t>(frame, 0, decoder_.LengthFrames()));
    if (reached < 0) {
        return false;
    }
    nextFrame_ = reached;
    decoderDone_ = false;
    aheadBegin_ = aheadEnd_ = 0;
    ended_.store(false);
    return true;
}

void SongFeed::Restart()
{
    ended_.store(false);
    clock_.HandedOver(nextFrame_, 0, now_());
}
