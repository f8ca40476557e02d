/*
 * Closes queued SDL devices one at a time on a worker thread that the first Add starts. One mutex
 * guards the queue and its counters, and changed_ is notified on each change, so Add, Wait and Run
 * each wait on it with their own predicate.
 */
#include "playback/sdl_closer.h"

#include "playback/audio_system.h"

SdlCloser::~SdlCloser()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SdlCloser::Add(AudioDevice device, bool inTheWay)
{
    std::unique_lock lock(mutex_);
    // A quick run of songs waits here rather than find the output taken.
    changed_.wait(lock, [&] { return Unfinished() < kMaxUnfinished; });
    pending_.push_back({std::move(device), inTheWay});
    inTheWay_ += inTheWay ? 1 : 0;
    if (!thread_.joinable()) {
        thread_ = std::thread(&SdlCloser::Run, this);
    }
    changed_.notify_all();
}

bool SdlCloser::Wait(bool onlyInTheWay)
{
    std::unique_lock lock(mutex_);
    const auto left = [&] { return onlyInTheWay ? inTheWay_ : Unfinished(); };
    const bool waited = left() > 0;
    changed_.wait(lock, [&] { return left() == 0; });
    return waited;
}

void SdlCloser::Run()
{
    const CloserThreadSetup setup;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || !pending_.empty(); });
        // Pending devices are still closed after quit_, so the destructor returns only once the
        // queue is empty.
        if (pending_.empty()) {
            return;
        }
        Entry entry = std::move(pending_.front());
        pending_.pop_front();
        closing_ = true;
        // The lock is released while the device closes, which can take buffers' time, so Add and
        // Wait are not blocked meanwhile; closing_ keeps that device counted as unfinished.
        lock.unlock();
        entry.device = {};
        lock.lock();
        closing_ = false;
        inTheWay_ -= entry.inTheWay ? 1 : 0;
        changed_.notify_all();
    }
}
