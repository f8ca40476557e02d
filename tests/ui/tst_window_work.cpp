// The window's long work: a wait inside another, and the program asked to end while it runs.
#include "ui/window_work.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>

class WindowWorkTest : public QObject {
    Q_OBJECT
private slots:
    void innerWaitKeepsTheOuterHold();
    // Last: once the application has been asked to quit, no later event loop runs.
    void quitWhileWorkingAsksTheWorkToStop();
};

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
    const bool outerFinished = work.Run(u"外面", [&release](WorkProgress&) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!release && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    QVERIFY(innerFinished);
    QVERIFY(outerFinished);
    QVERIFY(busyAfterInner);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(!work.Busy());
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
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
