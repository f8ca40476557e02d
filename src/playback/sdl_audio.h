#pragma once

#include <memory>
#include <utility>

#include <SDL.h>

// An open SDL audio device; closed once, by its owner.
class AudioDevice {
public:
    AudioDevice() = default;
    explicit AudioDevice(SDL_AudioDeviceID id) : id_(id) {}
    ~AudioDevice();
    AudioDevice(AudioDevice&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
    AudioDevice& operator=(AudioDevice&& other) noexcept;
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    [[nodiscard]] SDL_AudioDeviceID Id() const { return id_; }
    [[nodiscard]] bool IsOpen() const { return id_ != 0; }

private:
    SDL_AudioDeviceID id_ = 0;
};

// Keeps the audio callback out while the window thread touches what it uses.
class DeviceLock {
public:
    explicit DeviceLock(const AudioDevice& device) : id_(device.Id()) { SDL_LockAudioDevice(id_); }
    ~DeviceLock() { SDL_UnlockAudioDevice(id_); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID id_;
};

// SDL's audio driver. SDL picks its driver once, when it starts, and a sound
// server that was not there then stays unseen until the driver is started
// again; so a driver that found no output is let go, and later attempts
// start one afresh.
class AudioSystem {
public:
    AudioSystem();
    ~AudioSystem();
    AudioSystem(AudioSystem&& other) noexcept;
    AudioSystem& operator=(AudioSystem&& other) noexcept;
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    enum class Attempt {
        Full,  // a new song: SDL's whole driver list when the running one fails
        Quick, // a retry once a second: well under a millisecond while no server answers
    };
    // Opens the default output, paused, converting from the wanted format
    // whatever the output takes; empty when there is no output now (then the
    // song plays silently). Call only while no device is open: starting
    // another driver closes every device.
    [[nodiscard]] AudioDevice OpenOutput(const SDL_AudioSpec& want, Attempt attempt);
    // Pauses device and closes it on a thread of its own: SDL's close waits
    // for the device's thread, two buffers and more, which the window thread
    // must not. Its callback has run for the last time when this returns, so
    // what it feeds on may go. Every such close ends before the driver
    // restarts or quits.
    void CloseLater(AudioDevice device);
    // Returns once every device given to CloseLater is closed; true when it
    // had to wait.
    bool FinishClosing() const;
    // Returns once no device given to CloseLater keeps another from opening:
    // at once, but for drivers that hold one device at a time (dummy, JACK).
    // Callable on any thread, alone of these calls.
    void FinishClosingInTheWay() const;
    // The driver in use, e.g. "pulseaudio", "dummy"; empty when none.
    [[nodiscard]] const char* DriverName() const;
    // False for SDL's PipeWire driver, which never reports a server that
    // went away: its output just stops taking sound.
    [[nodiscard]] bool ReportsLostOutput() const;

private:
    bool Start(const char* driver);
    void Stop();
    [[nodiscard]] bool HoldsOneDevice() const;

    class Closer;
    bool started_ = false;
    std::unique_ptr<Closer> closer_; // its thread starts with the first CloseLater
};
