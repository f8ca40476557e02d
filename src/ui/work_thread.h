#pragma once

#include "core/long_work.h"

#include <QObject>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

class QEvent;

// How a piece of long work ended, as the thread that ran it saw it: what it
// threw, and memory it could not have. Read on the window's thread, which
// reports that memory as it would its own.
class WorkOutcome {
public:
    // Runs work, keeping what it throws.
    void Run(const std::function<void(WorkProgress&)>& work, WorkProgress& progress);
    // Once the work has ended: reports memory it could not have (which ends
    // the program), throws again what it threw, and otherwise returns true
    // unless it was asked to stop.
    bool Report(const WorkProgress& progress) const;

private:
    std::exception_ptr failure_;
    std::optional<std::size_t> outOfMemory_; // the bytes asked for, 0 when not known
};

// Long work on a thread of its own, behind the window's thread for the
// processor. Once the work has returned, the window's thread hears it
// (Returned) through an event that is made before the thread starts, so that
// telling it asks the worker for no memory of its own beyond a place in Qt's
// queue. Its end asks the work to stop unless it has returned, and waits for
// it: the work never outlives what it writes to (its progress, its outcome,
// its event), whatever is declared around it.
class WorkThread final : public QObject {
    Q_OBJECT
public:
    // Starts work, which must outlive the thread; nullptr when no thread can be had.
    [[nodiscard]] static std::unique_ptr<WorkThread> Start(const std::function<void(WorkProgress&)>& work);
    ~WorkThread() override;

    [[nodiscard]] WorkProgress& Progress() { return progress_; }
    // True once the work has returned, even when Returned never came: Qt had
    // no memory to queue it.
    [[nodiscard]] bool HasReturned() const { return returned_.load(std::memory_order_acquire); }
    // Asks the work to stop unless it has returned, waits for it, and then
    // gives its outcome (WorkOutcome::Report).
    bool Finish();

signals:
    // On the window's thread, once the work has returned.
    void Returned();

protected:
    bool event(QEvent* event) override;

private:
    explicit WorkThread(const std::function<void(WorkProgress&)>& work);
    void Join();

    const std::function<void(WorkProgress&)>& work_;
    WorkProgress progress_;
    WorkOutcome outcome_;
    std::unique_ptr<QEvent> returnedEvent_;
    std::atomic<bool> returned_{false};
    std::thread thread_;
};
