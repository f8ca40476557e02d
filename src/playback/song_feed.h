#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "playback/audio_output.h"
#include "playback/mpeg_decoder.h"
#include "playback/play_clock.h"

// An open song as an output pulls it: its decoded frames from where it
// stands, swelling in over 20 ms where the sound comes back in the middle of
// the song, and silence after its end. What each pull took is handed over to
// the song's play clock.
//
// It decodes a second ahead at a time and hands that out pull by pull: the
// decoder runs in a few long bursts rather than once every pull, each of
// which would find it cold.
//
// The output's thread pulls; the window's thread touches the rest only while
// the output is locked, or while there is none.
class SongFeed final : public AudioSource {
public:
    // clock and now must outlive the feed.
    SongFeed(MpegDecoder decoder, PlayClock& clock, const ClockSource& now);

    // The song's own rate and channels, and pulls of 64 to 100 ms.
    [[nodiscard]] AudioFormat Format() const;

    void Fill(std::span<std::int16_t> out) noexcept override;

    // Seeks (within the song); false when the decoder refuses. What was
    // decoded ahead goes.
    bool SeekTo(std::int64_t frame);
    // The song frame the next pull starts at.
    [[nodiscard]] std::int64_t NextFrame() const { return nextFrame_; }
    // The sound from NextFrame on swells in.
    void FadeInNext() { fadeInDone_ = 0; }
    // The sound starts (again) at NextFrame: nothing of it handed over yet.
    void Restart();
    // The last sound has been pulled, and a pull after it held none: it has
    // been heard. Any thread.
    [[nodiscard]] bool Ended() const { return ended_.load(); }

private:
    // Frames into out from what was decoded ahead, decoding the next second
    // whenever that runs out; fewer than out holds only at the song's end.
    std::size_t TakeFrames(std::span<std::int16_t> out);
    void FadeIn(std::span<std::int16_t> samples);

    MpegDecoder decoder_;
    PlayClock& clock_;
    const ClockSource& now_;
    std::int64_t nextFrame_ = 0;
    bool decoderDone_ = false;
    std::vector<std::int16_t> ahead_; // decoded, not yet pulled: [aheadBegin_, aheadEnd_)
    std::size_t aheadBegin_ = 0;
    std::size_t aheadEnd_ = 0;
    std::int64_t fadeInDone_ = std::numeric_limits<std::int64_t>::max(); // frames of the fade-in played
    std::atomic<bool> ended_{false};
};
