// The window's long work when the program is asked to end while it runs.
#include "ui/window_work.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <thread>

class WindowWorkTest : public QObject {
    Q_OBJECT
private slots:
    // Last: once the application has been asked to quit, no later event loop runs.
    void quitWhileWorkingAsksTheWorkToStop();
};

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
