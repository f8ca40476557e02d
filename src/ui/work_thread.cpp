#include "ui/work_thread.h"

#include "core/out_of_memory.h"
#include "ui/window_system.h"

#include <QCoreApplication>
#include <QEvent>

#include <new>
#include <system_error>
#include <utility>

namespace {

constexpr QEvent::Type kReturned = QEvent::User;

} // namespace

void WorkOutcome::Run(const std::function<void(WorkProgress&)>& work, WorkProgress& progress)
{
    try {
        work(progress);
    } catch (const OutOfMemoryError& error) {
        outOfMemory_ = error.BytesAskedFor();
    } catch (const std::bad_alloc&) {
        outOfMemory_ = 0;
    } catch (...) {
        failure_ = std::current_exception();
    }
}

bool WorkOutcome::Report(const WorkProgress& progress) const
{
    if (outOfMemory_)
        ReportOutOfMemory(*outOfMemory_);
    if (failure_)
        std::rethrow_exception(failure_);
    return !progress.StopRequested();
}

std::unique_ptr<WorkThread> WorkThread::Start(const std::function<void(WorkProgress&)>& work)
{
    try {
        return std::unique_ptr<WorkThread>(new WorkThread(work));
    } catch (const std::system_error&) {
        return nullptr;
    }
}

WorkThread::WorkThread(const std::function<void(WorkProgress&)>& work)
    : work_(work), returnedEvent_(std::make_unique<QEvent>(kReturned))
{
    // Last: everything the thread uses is there before it starts.
    thread_ = std::thread([this] {
        PutThisThreadBehindTheWindow();
        {
            // Memory the work cannot have is reported by the window's thread,
            // which alone may show the message and end the program.
            const ThrowOnOutOfMemory here;
            outcome_.Run(work_, progress_);
        }
        returned_.store(true, std::memory_order_release);
        try {
            // Qt's queue owns the event from here on, and frees it.
            QCoreApplication::postEvent(this, returnedEvent_.release());
        } catch (const std::bad_alloc&) {
            // No room in the queue (and the event freed): the window's thread
            // sees HasReturned at its next look.
        }
    });
}

WorkThread::~WorkThread()
{
    Join();
}

void WorkThread::Join()
{
    if (!HasReturned())
        progress_.RequestStop();
    if (thread_.joinable())
        thread_.join();
}

bool WorkThread::Finish()
{
    Join();
    return outcome_.Report(progress_);
}

bool WorkThread::event(QEvent* event)
{
    if (event->type() != kReturned)
        return QObject::event(event);
    emit Returned();
    return true;
}
