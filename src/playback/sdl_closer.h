#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "playback/sdl_audio.h"

// An open SDL audio device; closed once, by its owner. SDL's close waits for
// the device's thread to end.
class AudioDevice {
public:
    AudioDevice() = default;
    AudioDevice(SdlAudioCalls& sdl, std::uint32_t id) : sdl_(&sdl), id_(id) {}
    ~AudioDevice()
    {
        if (id_ != 0) {
            sdl_->Close(id_);
        }
    }
    AudioDevice(AudioDevice&& other) noexcept
        : sdl_(std::exchange(other.sdl_, nullptr)), id_(std::exchange(other.id_, 0))
    {
    }
    AudioDevice& operator=(AudioDevice&& other) noexcept
    {
        if (this != &other) {
            AudioDevice old(std::move(*this));
            sdl_ = std::exchange(other.sdl_, nullptr);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    [[nodiscard]] std::uint32_t Id() const { return id_; }
    [[nodiscard]] bool IsOpen() const { return id_ != 0; }

private:
    SdlAudioCalls* sdl_ = nullptr;
    std::uint32_t id_ = 0;
};

// Closes the devices it is given, one after the other, on a thread of its
// own: SDL's close waits for the device's thread, two buffers and more, which
// the window's thread must not. The thread starts with the first device; the
// closer's end waits until every device given is closed.
class SdlCloser {
public:
    SdlCloser() = default;
    ~SdlCloser();
    SdlCloser(const SdlCloser&) = delete;
    SdlCloser& operator=(const SdlCloser&) = delete;

    // inTheWay: no other device opens before this one is closed.
    void Add(AudioDevice device, bool inTheWay);

    // Returns once every device given (onlyInTheWay: every one in the way)
    // is closed; true when it had to wait.
    bool Wait(bool onlyInTheWay);

private:
    struct Entry {
        AudioDevice device;
        bool inTheWay = false;
    };

    // SDL holds 16 devices at most, closing ones included.
    static constexpr std::size_t kMaxUnfinished = 4;

    [[nodiscard]] std::size_t Unfinished() const { return pending_.size() + (closing_ ? 1 : 0); }
    void Run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Entry> pending_;
    bool closing_ = false;     // one taken from pending_ and not yet closed
    std::size_t inTheWay_ = 0; // of those unfinished
    bool quit_ = false;
    std::thread thread_; // joined by the destructor, before the rest goes
};
