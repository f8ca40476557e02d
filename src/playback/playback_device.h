#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

class WorkProgress;

// A song opened and measured but not yet on the device: the half of Open that
// reads the file, which may take long and may run on any thread.
class PreparedSong {
public:
    PreparedSong();
    ~PreparedSong();
    PreparedSong(PreparedSong&&) noexcept;
    PreparedSong& operator=(PreparedSong&&) noexcept;
    [[nodiscard]] explicit operator bool() const noexcept { return parts_ != nullptr; }

private:
    friend class PlaybackDevice;
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// State codes as the window's handlers see them.
enum class PlaybackState : std::int32_t {
    Unavailable = 0, // nothing open, or the state cannot be read
    Playing = 1,
    Stopped = 2,     // open and neither playing nor paused: after Open, Stop, or the song's end
    Paused = 3,
};

// The media-play component: one open song at a time, decoded by libmpg123 and
// heard through SDL2's audio on the default output device.
//
// Lifecycle:
//  1. Construct: nothing open, state Unavailable.
//  2. Open(path): closes what is open, then opens the song; Stopped at 0.
//  3. Play / Pause / Stop drive it; the sound comes from SDL's audio callback.
//  4. Close() or destruction silences it and closes the song.
//
// Without an output (no sound server, or it went away) the song plays on
// silently, its position kept by the clock. GetState and GetPosition notice a
// lost output, and about once a second try the default output again; the song
// then sounds on from where the clock has it. Nothing else changes meanwhile.
//
// Every operation but WaitForFreeOutput is called on one thread (the
// window's). Queries never wait for decoding: the audio callback publishes
// state and position atomically.
class PlaybackDevice {
public:
    using Clock = std::chrono::steady_clock;
    // Read on the window thread and on the audio thread.
    using ClockSource = std::function<Clock::time_point()>;

    PlaybackDevice();
    // Positions and retries follow now() instead of the steady clock.
    explicit PlaybackDevice(ClockSource now);
    ~PlaybackDevice();
    PlaybackDevice(const PlaybackDevice&) = delete;
    PlaybackDevice& operator=(const PlaybackDevice&) = delete;

    // True when the song is open. The extension (case-insensitive) picks the
    // decoder: .mp3, .mp2, .mp1; anything else fails.
    bool Open(const std::filesystem::path& path);

    // Open in two halves, so that the reading can run on another thread while
    // the device, already closed, is left alone:
    //   Close(); song = PrepareSong(path, &progress); Open(std::move(song));
    // The other thread may also WaitForFreeOutput after its PrepareSong.
    // PrepareSong touches no device; an empty result when the song does not
    // open. Stopping progress while the song is counted gives the decoder's
    // estimate of the length instead of the exact one.
    [[nodiscard]] static PreparedSong PrepareSong(const std::filesystem::path& path, WorkProgress* progress = nullptr);
    // Closes what is open and puts the prepared song on the device, Stopped at 0;
    // false (nothing open) when song is empty or the sound output cannot be had.
    bool Open(PreparedSong song);
    // True when an open song was closed. Its output closes on a thread of its
    // own, which takes some two buffers' time.
    bool Close();
    // Returns once the output of a closed song no longer keeps the next one
    // from opening: at once, but where the sound goes out through one output
    // at a time (SDL's dummy driver, JACK), after which Open would otherwise
    // wait for it on the window's thread. The one call that may come from any
    // thread while the device lives.
    void WaitForFreeOutput() const;
    [[nodiscard]] PlaybackState GetState();
    // Exact length in milliseconds (truncated); 0 when nothing is open.
    [[nodiscard]] std::int32_t GetLength() const;
    // Position of what the listener hears, in milliseconds; -1 when nothing is open.
    [[nodiscard]] std::int32_t GetPosition() const;
    // Plays from fromMs, or on from the current position with -1. Clears the pause toggle.
    bool Play(std::int32_t fromMs);
    // Pauses when the toggle is clear, resumes when set; the toggle flips on every call.
    bool Pause();
    // Stops and rewinds to 0.
    bool Stop();

    // True while the song is heard through an output, false while it plays
    // (or waits) silently. For tests and diagnostics.
    [[nodiscard]] bool HasOutput() const;

    // True when path names the very file that is open (same device and inode,
    // through links too). Saving over it would destroy the song being played.
    [[nodiscard]] bool HoldsFile(const std::filesystem::path& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
