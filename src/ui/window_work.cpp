/*
 * Runs long work on a WorkThread while the window's thread spins a nested QEventLoop, or runs it
 * in place when no thread can be started. During the wait an application-wide event filter drops
 * user input everywhere but the active modal dialog. A 100 ms timer catches a return whose
 * Returned event never came and, after ShowAfterMs, builds or updates the progress dialog. Finish
 * then joins the thread and reports its outcome.
 */
#include "ui/window_work.h"

#include "ui/work_thread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLocale>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

// The timer's period: with ShowAfterMs at 500, the dialog appears at about the fifth tick.
constexpr int kRefreshMs = 100;
// Bar steps: 500000 of 2000000 bytes done gives 500000 * 1000 / 2000000 = 250.
constexpr int kSteps = 1000;

// Only these are dropped: paints, timer ticks and the Returned event still pass.
bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

// Byte counts grouped as Chinese readers expect, such as 1,234,567.
QString Bytes(std::int64_t n)
{
    return QLocale(QLocale::Chinese, QLocale::China).toString(static_cast<qlonglong>(n));
}

} // namespace

// While it lives, the window's input goes to the progress dialog alone: the
// first of nested waits takes the input, the last gives it back.
class WindowWork::Waiting {
public:
    // Only the first of nested waits installs the filter, and only the last removes it.
    explicit Waiting(WindowWork& work) : work_(work)
    {
        if (work_.waits_++ == 0)
            qApp->installEventFilter(&work_);
    }
    ~Waiting()
    {
        if (--work_.waits_ == 0)
            qApp->removeEventFilter(&work_);
    }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    WindowWork& work_;
};

WindowWork::WindowWork(QWidget* window) : QObject(window), window_(window) {}

bool WindowWork::Run(std::u16string_view what, const std::function<void(WorkProgress&)>& work)
{
    // Null when the system cannot give a thread.
    const std::unique_ptr<WorkThread> thread = WorkThread::Start(work);
    if (!thread)
        return RunHere(work);
    WaitFor(*thread, QString::fromUtf16(what.data(), qsizetype(what.size())));
    return thread->Finish();
}

bool WindowWork::RunHere(const std::function<void(WorkProgress&)>& work)
{
    WorkProgress progress;
    WorkOutcome outcome;
    outcome.Run(work, progress);
    return outcome.Report(progress);
}

void WindowWork::WaitFor(WorkThread& thread, const QString& what)
{
    // Destroyed last, so input stays held until the dialog is gone.
    const Waiting waiting(*this);
    QEventLoop loop;
    connect(&thread, &WorkThread::Returned, &loop, &QEventLoop::quit);
    QPointer<QProgressDialog> dialog;
    // Disconnecting first means no later signal from the dialog, freed only afterwards, runs stop
    // with references into this ended frame.
    const auto closeDialog = qScopeGuard([&] {
        if (dialog) {
            dialog->disconnect(this);
            dialog->hide();
            dialog->deleteLater();
        }
    });
    QElapsedTimer clock;
    clock.start();
    QTimer refresh;
    refresh.setInterval(kRefreshMs);
    connect(&refresh, &QTimer::timeout, this, [&] {
        if (thread.HasReturned())
            loop.quit(); // Returned did not come: Qt had no memory to queue it
        else if (clock.elapsed() >= ShowAfterMs)
            ShowProgress(dialog, what, thread.Progress());
    });
    refresh.start();
    // Only a program that is ending leaves the loop before the work has returned.
    if (!thread.HasReturned())
        loop.exec();
}

void WindowWork::ShowProgress(QPointer<QProgressDialog>& dialog, const QString& what, WorkProgress& progress)
{
    if (!dialog) {
        dialog = new QProgressDialog(window_);
        dialog->setWindowTitle(QStringLiteral(u"提示"));
        dialog->setWindowModality(Qt::ApplicationModal);
        // Shown at once and never closed or reset by itself: only WaitFor's scope guard takes it
        // down.
        dialog->setMinimumDuration(0);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setCancelButtonText(QStringLiteral(u"取消"));
        dialog->setMinimumWidth(300);
        // The cancel button, Esc and the close button all ask the work to stop.
        const auto stop = [&dialog, &progress] {
            progress.RequestStop();
            if (dialog) {
                dialog->setLabelText(QStringLiteral(u"正在取消……"));
                dialog->show();
            }
        };
        connect(dialog, &QProgressDialog::canceled, this, stop);
        connect(dialog, &QDialog::rejected, this, stop);
        dialog->show();
    }
    // Keeps the cancelling label that stop set.
    if (progress.StopRequested())
        return;
    const std::int64_t total = progress.TotalBytes();
    const std::int64_t done = progress.DoneBytes();
    if (total > 0) {
        dialog->setRange(0, kSteps);
        // The min keeps an overshoot at a full bar: 3000 of 2000 bytes gives 1000.
        dialog->setValue(static_cast<int>(std::min<std::int64_t>(done, total) * kSteps / total));
        dialog->setLabelText(QStringLiteral(u"%1……\n已完成 %2 / %3 字节").arg(what, Bytes(done), Bytes(total)));
    } else {
        // A range of 0 to 0 makes the bar a busy indicator while the total is unknown.
        dialog->setRange(0, 0);
        dialog->setLabelText(QStringLiteral(u"%1……\n已完成 %2 字节").arg(what, Bytes(done)));
    }
}

bool WindowWork::eventFilter(QObject* watched, QEvent* event)
{
    // Outside a wait everything passes.
    if (waits_ == 0 || !IsUserInput(event->type()))
        return false;
    // The progress dialog that is up, its controls and its own Esc shortcut.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // Input to the modal dialog or any widget inside it passes.
        for (QObject* object = watched; object; object = object->parent())
            if (object == modal)
                return false;
        // Events addressed to the dialog's own QWindow pass as well.
        if (auto* window = qobject_cast<QWindow*>(watched); window && window == modal->windowHandle())
            return false;
    }
    return true;
}
