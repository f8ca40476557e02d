#pragma once

#include <memory>

#include "playback/audio_output.h"

// The system's sound through SDL2's audio: the one place that speaks to SDL.
//
// SDL picks its driver once, when it starts, and a sound server that was not
// there then stays unseen until the driver is started again; so a driver that
// found no output is let go, and later attempts start one afresh. An output
// closes on a thread of its own: SDL's close waits for the output's thread,
// two buffers and more, which the window's thread must not.
class SdlAudio final : public AudioOutputs {
public:
    SdlAudio();
    // Every output given to Close is closed first.
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Call only while no output is open: starting another driver closes every output.
    [[nodiscard]] std::unique_ptr<AudioOutput> Open(const AudioFormat& format, AudioSource& source,
                                                    Attempt attempt) override;
    void Close(std::unique_ptr<AudioOutput> output) override;
    // At once, but where the sound goes out through one output at a time
    // (SDL's dummy driver, JACK): then once the closed ones are closed.
    void WaitUntilFree() const override;
    // False for SDL's PipeWire driver, which never reports a server that went
    // away: its output just stops taking sound.
    [[nodiscard]] bool ReportsLoss() const override;

    // The driver in use, e.g. "pulseaudio", "dummy"; empty when none.
    [[nodiscard]] const char* DriverName() const;

private:
    class Closer;
    class Output;
    bool Start(const char* driver);
    void Stop();
    // Returns once every output given to Close is closed; true when it had to wait.
    bool FinishClosing() const;
    [[nodiscard]] bool HoldsOneDevice() const;

    bool started_ = false;
    std::unique_ptr<Closer> closer_; // its thread starts with the first Close
};
