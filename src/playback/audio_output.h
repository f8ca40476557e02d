#pragma once

#include <cstdint>
#include <memory>
#include <span>

// The playback device's way to the listener: outputs that pull sound from a
// source through a callback. The system's sound (sdl_audio.h) is one kind; a
// test supplies its own, which pulls only when the test says.

// Sound as it goes out: interleaved signed 16-bit samples, native byte order.
struct AudioFormat {
    long rate = 0;         // frames a second
    int channels = 0;      // 1 or 2
    int framesPerPull = 0; // how much an output asks for at a time, as a rule
};

// What an output plays. Fill runs on the output's own thread, never while the
// output is locked or paused.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Fills out (whole frames) with the next sound.
    virtual void Fill(std::span<std::int16_t> out) noexcept = 0;
};

// One open output, pulling from its source.
//  1. Opened paused: nothing is pulled.
//  2. SetPaused(false): pulls at the output's pace; SetPaused(true): no pull
//     starts after it returns.
//  3. Closed by handing it back to AudioOutputs::Close.
class AudioOutput {
public:
    enum class Status {
        Running,
        Paused,
        Lost, // the sound goes nowhere: the device or its server went away
    };

    virtual ~AudioOutput() = default;
    virtual void SetPaused(bool paused) = 0;
    [[nodiscard]] virtual Status GetStatus() const = 0;
    // Between Lock and Unlock no pull runs: the source may be changed.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

// Keeps an output's pulls out for a scope; with no output, nothing to keep out.
class PullsHeld {
public:
    explicit PullsHeld(AudioOutput* output) : output_(output)
    {
        if (output_ != nullptr)
            output_->Lock();
    }
    ~PullsHeld()
    {
        if (output_ != nullptr)
            output_->Unlock();
    }
    PullsHeld(const PullsHeld&) = delete;
    PullsHeld& operator=(const PullsHeld&) = delete;

private:
    AudioOutput* output_;
};

// Where outputs come from. Every call but WaitUntilFree is made on one thread.
class AudioOutputs {
public:
    enum class Attempt {
        Full,  // a new song: everything there is to try
        Quick, // a retry once a second: no more than a moment while nothing answers
    };

    virtual ~AudioOutputs() = default;
    // A paused output of the default device pulling from source at format
    // (converted to whatever the device takes), or nullptr when there is no
    // output now. source must outlive the output.
    [[nodiscard]] virtual std::unique_ptr<AudioOutput> Open(const AudioFormat& format, AudioSource& source,
                                                            Attempt attempt) = 0;
    // Pauses output and closes it. Its source is pulled no more once this
    // returns and may go; the closing itself may end later, off this thread.
    virtual void Close(std::unique_ptr<AudioOutput> output) = 0;
    // Returns once no output given to Close keeps the next one from opening.
    // The one call that may come from any thread.
    virtual void WaitUntilFree() const = 0;
    // False where a lost output is never reported (its status stays Running):
    // it only stops pulling.
    [[nodiscard]] virtual bool ReportsLoss() const = 0;
};
