// The window's long work: what Run gives back with a thread and without one,
// a wait inside another, the word of the work's end lost, and the program
// asked to end while it runs.
#include "ui/window_work.h"
#include "ui/work_thread.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#ifdef __linux__
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace {

// While set, no thread can be started: as a process at the system's limit of threads sees it.
std::atomic<bool> g_refuseThreads{false};

} // namespace

#ifdef __linux__
constexpr bool kCanRefuseThreads = true;
// Every thread of this process, std::thread's too, starts through here.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept
{
    if (g_refuseThreads.load())
        return EAGAIN;
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return create(thread, attributes, start, argument);
}
#else
constexpr bool kCanRefuseThreads = false; // the threads of a process start inside the system's own libraries
#endif

namespace {

class ThreadsRefused {
public:
    explicit ThreadsRefused(bool refused) { g_refuseThreads = refused; }
    ~ThreadsRefused() { g_refuseThreads = false; }
    ThreadsRefused(const ThreadsRefused&) = delete;
    ThreadsRefused& operator=(const ThreadsRefused&) = delete;
};

// Drops every event to a work thread, as Qt's queue does when it has no
// memory for one: the word that the work has returned never comes.
class LoseWorkThreadEvents final : public QObject {
public:
    int lost = 0;

protected:
    bool eventFilter(QObject* watched, QEvent*) override
    {
        if (!qobject_cast<WorkThread*>(watched))
            return false;
        ++lost;
        return true;
    }
};

enum class Ending { Returns, AskedToStop, Throws };

// Waits for flag, on another thread than the window's; false when it did not come within 20 s.
bool WaitFor(const std::atomic<bool>& flag)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!flag && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag;
}

} // namespace

class WindowWorkTest : public QObject {
    Q_OBJECT
private slots:
    void outcomeWithAndWithoutAThread_data();
    void outcomeWithAndWithoutAThread();
    void innerWaitKeepsTheOuterHold();
    void waitEndsWhenTheWordOfTheEndIsLost();
    // Last: once the application has been asked to quit, no later event loop runs.
    void quitWhileWorkingAsksTheWorkToStop();
};

void WindowWorkTest::outcomeWithAndWithoutAThread_data()
{
    QTest::addColumn<bool>("threadToBeHad");
    QTest::addColumn<Ending>("ending");
    for (const bool thread : {true, false}) {
        const char* where = thread ? "on its thread" : "no thread to be had";
        QTest::addRow("%s: returns", where) << thread << Ending::Returns;
        QTest::addRow("%s: asked to stop", where) << thread << Ending::AskedToStop;
        QTest::addRow("%s: throws", where) << thread << Ending::Throws;
    }
}

// Whether or not a thread can be had, Run gives back the same: true for work
// that returned, false for work asked to stop, and what the work threw. Without
// a thread the work runs on the window's own.
void WindowWorkTest::outcomeWithAndWithoutAThread()
{
    QFETCH(bool, threadToBeHad);
    QFETCH(Ending, ending);
    if (!threadToBeHad && !kCanRefuseThreads)
        QSKIP("threads cannot be refused to this process here");
    QWidget window;
    WindowWork work(&window);
    std::thread::id ranOn;
    const auto run = [&] {
        const ThreadsRefused refused(!threadToBeHad);
        return work.Run(u"测试", [&](WorkProgress& progress) {
            ranOn = std::this_thread::get_id();
            if (ending == Ending::AskedToStop)
                progress.RequestStop();
            if (ending == Ending::Throws)
                throw std::runtime_error("the work's own failure");
        });
    };
    if (ending == Ending::Throws)
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, run());
    else
        QCOMPARE(run(), ending == Ending::Returns);
    QCOMPARE(ranOn == std::this_thread::get_id(), !threadToBeHad);
    QVERIFY(!work.Busy());
}

// Work that a wait starts inside another (the window never does it): when the
// inner one ends, the outer one still holds the window's input.
void WindowWorkTest::innerWaitKeepsTheOuterHold()
{
    QWidget window;
    QPushButton button(QStringLiteral("按钮"), &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(&button, &QPushButton::clicked);
    WindowWork work(&window);
    std::atomic<bool> release{false};
    bool innerFinished = false;
    bool busyAfterInner = false;
    QTimer::singleShot(50, [&] {
        innerFinished = work.Run(u"里面", [](WorkProgress&) {});
        busyAfterInner = work.Busy();
        QTest::mouseClick(&button, Qt::LeftButton);
        release = true;
    });
    const bool outerFinished = work.Run(u"外面", [&release](WorkProgress&) { WaitFor(release); });
    QVERIFY(innerFinished);
    QVERIFY(outerFinished);
    QVERIFY(busyAfterInner);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(!work.Busy());
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

// The work returns while the window waits, and Qt's queue has no room for the
// word of it: the wait still ends, at its next look, not never.
void WindowWorkTest::waitEndsWhenTheWordOfTheEndIsLost()
{
    QWidget window;
    WindowWork work(&window);
    LoseWorkThreadEvents lose;
    qApp->installEventFilter(&lose);
    // Set from inside the wait: the work returns only once the window waits for it.
    std::atomic<bool> waiting{false};
    QTimer::singleShot(0, [&waiting] { waiting = true; });
    bool deadlinePassed = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, [&deadlinePassed] {
        deadlinePassed = true;
        QCoreApplication::exit(1); // ends the wait: the only other way out
    });
    deadline.start(std::chrono::seconds(10));
    const bool finished = work.Run(u"测试", [&waiting](WorkProgress&) { WaitFor(waiting); });
    qApp->removeEventFilter(&lose);
    QVERIFY2(!deadlinePassed, "the wait went on for 10 s after the work had returned");
    QCOMPARE(lose.lost, 1);
    QVERIFY(finished);
}

// The application is asked to quit while the work runs: the nested loop ends
// at once, and the work must be asked to stop before it is waited for, or the
// window hangs for as long as the work would have lasted.
void WindowWorkTest::quitWhileWorkingAsksTheWorkToStop()
{
    QWidget window;
    WindowWork work(&window);
    bool sawStop = false;
    QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
    const bool finished = work.Run(u"测试", [&sawStop](WorkProgress& progress) {
        // Long enough that a join without a stop shows; it gives up on its own after that.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!progress.StopRequested() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sawStop = progress.StopRequested();
    });
    QVERIFY(sawStop);
    QVERIFY(!finished); // as after the user's cancel
    QVERIFY(!work.Busy());
}

QTEST_MAIN(WindowWorkTest)
#include "tst_window_work.moc"
