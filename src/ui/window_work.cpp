#include "ui/window_work.h"

#include "core/out_of_memory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLocale>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTimer>
#include <QWindow>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr int kRefreshMs = 100;
[[maybe_unused]] constexpr int kWorkNice = 10;
constexpr int kSteps = 1000;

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

// Takes the worker's "done" on the window's thread. A plain posted event: the
// queue's own lock orders the worker's results before the window reads them.
class DoneReceiver final : public QObject {
public:
    static constexpr QEvent::Type Done = QEvent::User;
    explicit DoneReceiver(std::function<void()> onDone) : onDone_(std::move(onDone)) {}
    bool event(QEvent* event) override
    {
        if (event->type() != Done)
            return QObject::event(event);
        onDone_();
        return true;
    }

private:
    std::function<void()> onDone_;
};

QString Bytes(std::int64_t n)
{
    return QLocale(QLocale::Chinese, QLocale::China).toString(static_cast<qlonglong>(n));
}

} // namespace

// While it lives, the window's input goes to the progress dialog alone: the
// first of nested waits takes the input, the last gives it back.
class WindowWork::Waiting {
public:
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
    WorkProgress progress;
    std::exception_ptr failure;
    // Memory the work could not have: the bytes asked for, 0 when not known.
    std::optional<std::size_t> outOfMemory;
    const auto runWork = [&] {
        try {
            work(progress);
        } catch (const OutOfMemoryError& error) {
            outOfMemory = error.BytesAskedFor();
        } catch (const std::bad_alloc&) {
            outOfMemory = 0;
        } catch (...) {
            failure = std::current_exception();
        }
    };
    // What the window's thread makes of the work's end, once it waits no more:
    // memory that could not be had is reported here, as the window's own.
    const auto outcome = [&] {
        if (outOfMemory)
            ReportOutOfMemory(*outOfMemory);
        if (failure)
            std::rethrow_exception(failure);
        return !progress.StopRequested();
    };

    bool finished = false;
    QEventLoop loop;
    DoneReceiver receiver([&] {
        finished = true;
        loop.quit();
    });
    // Made here, only posted by the worker: the window thread reads every
    // event it is handed, and this one's bytes are then its own.
    auto done = std::make_unique<QEvent>(DoneReceiver::Done);
    // Set when the done event could not be posted (no memory for it); the refresh sees it.
    std::atomic<bool> doneUnposted{false};
    std::thread worker;
    try {
        worker = std::thread([&] {
            // Behind the window's thread for the processor: on a busy machine the
            // work waits a little longer, the window not at all for it.
#ifdef Q_OS_LINUX
            pthread_setname_np(pthread_self(), "zembrot-work"); // seen from outside while it runs
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kWorkNice); // this thread alone
#elif defined(Q_OS_WIN)
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#endif
            {
                // Not the handler's box and end here, off the window's thread.
                const ThrowOnOutOfMemory here;
                runWork();
            }
            try {
                QCoreApplication::postEvent(&receiver, done.release());
            } catch (const std::bad_alloc&) {
                doneUnposted.store(true);
            }
        });
    } catch (const std::system_error&) {
        runWork(); // no thread to be had: the window waits, but the work is done
        return outcome();
    }
    {
        // However this wait ends, the work is asked to stop unless it finished,
        // and has ended before anything it uses goes or its outcome is read.
        const auto joined = qScopeGuard([&] {
            if (!finished)
                progress.RequestStop();
            worker.join();
        });
        const Waiting waiting(*this);
        const QString text = QString::fromUtf16(what.data(), qsizetype(what.size()));
        QPointer<QProgressDialog> dialog;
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
            if (doneUnposted.load()) {
                finished = true;
                loop.quit();
            } else if (!finished && clock.elapsed() >= ShowAfterMs) {
                ShowProgress(dialog, text, progress);
            }
        });
        refresh.start();
        // Only a program that is ending leaves the loop before the work's end.
        if (!finished)
            loop.exec();
    }
    return outcome();
}

void WindowWork::ShowProgress(QPointer<QProgressDialog>& dialog, const QString& what, WorkProgress& progress)
{
    if (!dialog) {
        dialog = new QProgressDialog(window_);
        dialog->setWindowTitle(QStringLiteral(u"提示"));
        dialog->setWindowModality(Qt::ApplicationModal);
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
    if (progress.StopRequested())
        return;
    const std::int64_t total = progress.TotalBytes();
    const std::int64_t done = progress.DoneBytes();
    if (total > 0) {
        dialog->setRange(0, kSteps);
        dialog->setValue(static_cast<int>(std::min<std::int64_t>(done, total) * kSteps / total));
        dialog->setLabelText(QStringLiteral(u"%1……\n已完成 %2 / %3 字节").arg(what, Bytes(done), Bytes(total)));
    } else {
        dialog->setRange(0, 0);
        dialog->setLabelText(QStringLiteral(u"%1……\n已完成 %2 字节").arg(what, Bytes(done)));
    }
}

bool WindowWork::eventFilter(QObject* watched, QEvent* event)
{
    if (waits_ == 0 || !IsUserInput(event->type()))
        return false;
    // The progress dialog that is up, its controls and its own Esc shortcut.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        for (QObject* object = watched; object; object = object->parent())
            if (object == modal)
                return false;
        if (auto* window = qobject_cast<QWindow*>(watched); window && window == modal->windowHandle())
            return false;
    }
    return true;
}
