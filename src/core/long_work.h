#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

// How far a piece of long work has come, and whether the user asked it to
// stop. The work's thread writes the bytes, the window's thread reads them
// and sets the stop; both at any time.
class WorkProgress {
public:
    void SetTotalBytes(std::int64_t bytes) noexcept { total_.store(bytes, std::memory_order_relaxed); }
    void AddDoneBytes(std::int64_t bytes) noexcept { done_.fetch_add(bytes, std::memory_order_relaxed); }
    [[nodiscard]] std::int64_t TotalBytes() const noexcept { return total_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::int64_t DoneBytes() const noexcept { return done_.load(std::memory_order_relaxed); }

    void RequestStop() noexcept { stop_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool StopRequested() const noexcept { return stop_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> total_{0};
    std::atomic<std::int64_t> done_{0};
    std::atomic<bool> stop_{false};
};

// Runs reading or writing that may take long off the window's thread. The
// handler waits for it as it waits in a dialog: the window takes no clicks
// meanwhile, but its timer ticks and it repaints, so the handler's steps and
// messages keep their order. Work that lasts more than a moment shows its
// progress, and the user may ask it to stop; the work itself decides what
// stopping means and must return soon after.
class LongWork {
public:
    virtual ~LongWork() = default;
    // what: the text shown with the progress. work runs on another thread and
    // may be given a WorkProgress that some other thread reads meanwhile.
    // Returns when work has returned; true unless the user asked it to stop.
    virtual bool Run(std::u16string_view what, const std::function<void(WorkProgress&)>& work) = 0;
};

// Runs work right here on the calling thread: for tools and tests without a window.
class WorkInPlace final : public LongWork {
public:
    bool Run(std::u16string_view, const std::function<void(WorkProgress&)>& work) override
    {
        WorkProgress progress;
        work(progress);
        return !progress.StopRequested();
    }
};
