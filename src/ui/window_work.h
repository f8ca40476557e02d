#pragma once

#include "core/long_work.h"

#include <QObject>
#include <QPointer>

class QProgressDialog;
class QWidget;
class WorkThread;

// Long work for the window: it runs on a thread of its own while the window's
// thread waits in a nested event loop, as it waits in a dialog, so the handler
// that asked for it reads as the steps it takes. Meanwhile the timer ticks and
// the window repaints, but no click or key reaches it (and the window lets no
// other handler start, whatever presses its buttons). Work that lasts over half
// a second shows a small modal dialog with its progress in bytes and a cancel
// button, which asks the work to stop; so does a program asked to end
// meanwhile, before it waits for the work. Whatever ends a wait, the work has
// ended before Run returns: nothing it uses goes while it runs. Memory the work
// cannot have ends it, and the window's thread then reports it through
// ReportOutOfMemory, as it would its own. Where no thread can be had, the work
// runs on the window's thread instead: the window waits, but the work is done.
class WindowWork final : public QObject, public LongWork {
    Q_OBJECT
public:
    static constexpr int ShowAfterMs = 500;

    explicit WindowWork(QWidget* window);
    bool Run(std::u16string_view what, const std::function<void(WorkProgress&)>& work) override;
    // True while the window waits for work on its thread, its input held.
    [[nodiscard]] bool Busy() const { return waits_ > 0; }

protected:
    // Drops the user's input to everything but the progress dialog while work runs.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Waiting;
    // The work on the window's thread, for when no other thread can be had.
    static bool RunHere(const std::function<void(WorkProgress&)>& work);
    // Holds the window's input, and shows the progress once the work has
    // lasted long enough, until the work has returned or the program ends.
    void WaitFor(WorkThread& thread, const QString& what);
    void ShowProgress(QPointer<QProgressDialog>& dialog, const QString& what, WorkProgress& progress);

    QWidget* window_;
    // Waits under way: a wait inside another (which the window never starts)
    // must not end the outer one's hold on the input.
    int waits_ = 0;
};
