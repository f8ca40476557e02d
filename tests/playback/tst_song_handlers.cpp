// The song handlers through the real window: choosing, loading, the transport
// and the position label, and the end after a song that does not open.
#include "app/app_shell.h"
#include "cut/song_cut.h"
#include "ui/log_categories.h"
#include "support/test_audio.h"
#include "support/ui_driver.h"
#include "ui/main_window.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>

using namespace ui_driver;

namespace {

// Builds an absolute path to a named test song in the folder that ZEMBROT_SONGS_DIR gives. The
// name is read as UTF-8, so names such as "歌曲 测试.mp3" arrive intact. The child process inherits
// the variable, so RunChild finds the same songs.
QString Song(const char* name)
{
    return QDir(qEnvironmentVariable("ZEMBROT_SONGS_DIR")).absoluteFilePath(QString::fromUtf8(name));
}

} // namespace

// Each slot runs against a fresh MainWindow built in init and destroyed in cleanup. The two
// bad-song tests start this same executable again as a child process, because the end they check
// takes the whole process with it.
class SongHandlersTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void nothingLoaded();
    void loadShowsPathLengthAndPlays();
    void transport();
    void cancelKeepsTheSong();
    void anotherSongReplaces();
    void badSongEndsTheProgram_data();
    void badSongEndsTheProgram();
    void failureReasonLoggedOnlyWhenAsked_data();
    void failureReasonLoggedOnlyWhenAsked();

private:
    void ChooseSong(const QString& path);
    // Finds a widget by object name and reads its text, whether it is a QLabel or a QLineEdit. The
    // name must belong to one of those two types.
    QString Text(const char16_t* name) const
    {
        QWidget* w = window_->findChild<QWidget*>(QString::fromUtf16(name));
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        return qobject_cast<QLineEdit*>(w)->text();
    }
    // A real left mouse click, so the button's clicked signal reaches the window's handlers the
    // way a user's click would.
    void Click(const char16_t* name)
    {
        QTest::mouseClick(window_->findChild<QPushButton*>(QString::fromUtf16(name)), Qt::LeftButton);
    }
    PlaybackDevice& device() { return window_->Device(); }
    // Plays d through the window's output: its frames pulled, the clock on by as much.
    void Play(std::chrono::milliseconds d) { audio_->Play(clock_, d); }

    // Members are destroyed in reverse order, so window_ goes first. cutBuffer_ and clock_, which
    // the window is built from, still exist while it is torn down.
    SongCut cutBuffer_;
    TestClock clock_;
    // Valid only while window_ lives, because the window's device owns the TestAudio.
    TestAudio* audio_ = nullptr; // the window's device owns it
    std::unique_ptr<MainWindow> window_;
};

void SongHandlersTest::init()
{
    // The raw pointer is taken before the move; after std::move the unique_ptr is empty.
    auto audio = std::make_unique<TestAudio>();
    audio_ = audio.get();
    window_ = std::make_unique<MainWindow>(cutBuffer_, EndNotExpected, clock_.Source(), std::move(audio));
    window_->show();
    // The clicks and modal handlers below need an active window to land on.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void SongHandlersTest::cleanup()
{
    EndWaits();
    // Resetting here means each test's window, and the TestAudio it owns, is gone before the next
    // init builds another.
    window_.reset();
}

void SongHandlersTest::ChooseSong(const QString& path)
{
    // The handler is armed before the click. The click opens the modal file dialog and does not
    // return until that dialog is answered.
    WhenModalAppears([path](QWidget* modal) { AcceptFileDialog(modal, path); });
    Click(u"按钮2");
}

void SongHandlersTest::nothingLoaded()
{
    // Clicks every transport button and forces a timer tick with no song loaded. Nothing may leave
    // Unavailable, and the total label keeps its seconds-only form (0秒) rather than the mm:ss form
    // used once a song is loaded.
    for (const char16_t* button : {u"按钮3", u"按钮6", u"按钮5", u"按钮4"})
        Click(button);
    window_->Songs().OnPositionTimer();
    QCOMPARE(device().GetState(), PlaybackState::Unavailable);
    QCOMPARE(Text(u"标签4"), QStringLiteral(u"当前:"));
    QCOMPARE(Text(u"标签1"), QStringLiteral(u"歌曲总时间:0秒"));
}

void SongHandlersTest::loadShowsPathLengthAndPlays()
{
    const QString song = Song("歌曲 测试.mp3");
    ChooseSong(song);
    QCOMPARE(Text(u"编辑框1"), QDir::toNativeSeparators(song));
    QCOMPARE(device().GetState(), PlaybackState::Playing);
    QCOMPARE(Text(u"标签1"), QStringLiteral(u"歌曲总时间:00:03"));
    // The position label waits for the timer's next tick.
    QCOMPARE(Text(u"标签4"), QStringLiteral(u"当前:"));
    // Then it shows the position read at the last tick: 2.5 s of sound played
    // before it (the clock moves only when the test moves it).
    Play(std::chrono::milliseconds(2500));
    // Waits for the window's running timer to tick, since only a tick rewrites the position label.
    QTRY_VERIFY_WITH_TIMEOUT(Text(u"标签4") != QStringLiteral(u"当前:"), 3000);
    const std::int32_t now = device().GetPosition();
    // right(2) takes the seconds digits of "当前:00:ss".
    const int first = Text(u"标签4").right(2).toInt();
    QVERIFY2(Text(u"标签4").startsWith(QStringLiteral(u"当前:00:")), qPrintable(Text(u"标签4")));
    // Lets the label lag by up to one tick. For now = 2500 this accepts 1 or 2, since
    // (2500-1100)/1000 = 1 and 2500/1000 = 2. The lines after it then pin the exact values: 2500
    // ms truncates to 00:02.
    QVERIFY2(first <= now / 1000 && first >= (now - 1100) / 1000,
             qPrintable(QStringLiteral("shown %1 s at position %2 ms").arg(first).arg(now)));
    QCOMPARE(now, 2500);
    QCOMPARE(Text(u"标签4"), QStringLiteral(u"当前:00:02"));
}

void SongHandlersTest::transport()
{
    ChooseSong(Song("cbr128.mp3"));
    // 1300 ms played, so the forced tick shows 00:01 (1300 truncated to whole seconds).
    Play(std::chrono::milliseconds(1300));
    QTRY_VERIFY(device().GetPosition() >= 300);
    window_->Songs().OnPositionTimer();
    QCOMPARE(Text(u"标签4"), QStringLiteral(u"当前:00:01"));

    Click(u"按钮6"); // pause
    QCOMPARE(device().GetState(), PlaybackState::Paused);
    const std::int32_t paused = device().GetPosition();
    QCOMPARE(paused, 1300);
    window_->Songs().OnPositionTimer();
    const QString shown = Text(u"标签4");
    Click(u"按钮6"); // a second pause does not resume
    QCOMPARE(device().GetState(), PlaybackState::Paused);
    // Sound pulled while paused must not move the position. It stays at 1300 and the label stays
    // as it was.
    Play(std::chrono::milliseconds(1000));
    window_->Songs().OnPositionTimer();
    QCOMPARE(Text(u"标签4"), shown);
    QCOMPARE(device().GetPosition(), paused);

    Click(u"按钮3"); // continue from the pause
    QCOMPARE(device().GetState(), PlaybackState::Playing);
    QVERIFY(device().GetPosition() >= paused);
    QVERIFY(device().GetPosition() < paused + 100);
    QCOMPARE(device().GetPosition(), paused);
    // 1300 + 800 = 2100 ms, which shows as 00:02.
    Play(std::chrono::milliseconds(800));
    window_->Songs().OnPositionTimer();
    QCOMPARE(Text(u"标签4"), QStringLiteral(u"当前:00:02"));

    Click(u"按钮5"); // stop rewinds
    QCOMPARE(device().GetState(), PlaybackState::Stopped);
    QCOMPARE(device().GetPosition(), 0);
    Click(u"按钮3"); // and play starts over
    QCOMPARE(device().GetState(), PlaybackState::Playing);
    QVERIFY(device().GetPosition() < 100);
    QCOMPARE(device().GetPosition(), 0);

    Click(u"按钮6");
    Click(u"按钮5"); // stop while paused rewinds too
    QCOMPARE(device().GetState(), PlaybackState::Stopped);
    QCOMPARE(device().GetPosition(), 0);
}

void SongHandlersTest::cancelKeepsTheSong()
{
    const QString song = Song("cbr128.mp3");
    ChooseSong(song);
    const QString total = Text(u"标签1");
    // Rejecting the dialog must leave the path, the total and the playing song exactly as they
    // were.
    WhenModalAppears([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    Click(u"按钮2");
    QCOMPARE(Text(u"编辑框1"), QDir::toNativeSeparators(song));
    QCOMPARE(Text(u"标签1"), total);
    QCOMPARE(device().GetState(), PlaybackState::Playing);
}

void SongHandlersTest::anotherSongReplaces()
{
    // The ticks are the test's own here: one during the second song's dialog
    // would rewrite the label it checks.
    window_->findChild<QTimer*>(QStringLiteral(u"时钟1"))->stop();
    ChooseSong(Song("cbr128.mp3"));
    Play(std::chrono::milliseconds(1100));
    // The clock moves only through Play, so the position settles at exactly 1100.
    QTRY_VERIFY(device().GetPosition() >= 1100);
    const std::int32_t before = device().GetPosition();
    window_->Songs().OnPositionTimer();
    const std::int32_t after = device().GetPosition();
    const QString oldPosition = Text(u"标签4");
    const int shown = oldPosition.right(2).toInt();
    // The tick reads the position between before and after, so the shown seconds must fall inside
    // that range.
    QVERIFY2(oldPosition.startsWith(QStringLiteral(u"当前:00:")) && shown >= before / 1000 && shown <= after / 1000,
             qPrintable(QStringLiteral("%1 between %2 and %3 ms").arg(oldPosition).arg(before).arg(after)));
    QCOMPARE(oldPosition, QStringLiteral(u"当前:00:01"));

    const QString second = Song("mono8k.mp3");
    ChooseSong(second);
    QCOMPARE(Text(u"编辑框1"), QDir::toNativeSeparators(second));
    QCOMPARE(Text(u"标签1"), QStringLiteral(u"歌曲总时间:00:02")); // mono8k.mp3: 2 000 ms
    QCOMPARE(device().GetState(), PlaybackState::Playing);
    QVERIFY(device().GetPosition() < 500);
    QCOMPARE(device().GetPosition(), 0);
    // Only a tick writes the position label, and the timer is stopped, so the old song's position
    // stays until OnPositionTimer runs.
    QCOMPARE(Text(u"标签4"), oldPosition); // until the next tick
    Play(std::chrono::milliseconds(1000));
    window_->Songs().OnPositionTimer();
    // 1000 ms of the new song shows as 00:01.
    QCOMPARE(Text(u"标签4"), QStringLiteral(u"当前:00:01"));
}

void SongHandlersTest::badSongEndsTheProgram_data()
{
    // Five songs that cannot open, one of them a file that does not exist.
    QTest::addColumn<QString>("song");
    for (const char* name : {"text.mp3", "empty.mp3", "random.mp3", "song.wav", "missing.mp3"})
        QTest::newRow(name) << Song(name);
}

void SongHandlersTest::badSongEndsTheProgram()
{
    QFETCH(QString, song);
    // A process of its own: the end takes the whole program with it.
    QTemporaryDir dir;
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    // main takes exactly these four arguments as the child mode.
    child.setArguments({QStringLiteral("-child"), song, dir.path()});
    child.start();
    QVERIFY(child.waitForFinished(20000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    // RunChild's own returns are 3 or 4. An exit code of 0 therefore comes only from the program's
    // end path, after the exit hook runs.
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(out.contains(QStringLiteral("first song: playing")), qPrintable(out));
    // Matches the "box: text | title | icon" line that ChooseInChild prints.
    QVERIFY2(out.contains(QStringLiteral(u"box: 系统错误!无法进行转换! | 提示 | warning")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("exit hook ran")), qPrintable(out));
    // The end must not pass through the window's Close event, which CloseWatcher would report.
    QVERIFY2(!out.contains(QStringLiteral("close event")), "the window's will-be-destroyed step must not run");
    QVERIFY2(!out.contains(QStringLiteral("returned")), "nothing after the box may run");
}

void SongHandlersTest::failureReasonLoggedOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("song");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << Song("missing.mp3") << QStringLiteral("zembrot.playback: cannot open the song: No such file");
    // For text.mp3 only the category prefix is checked, not a specific reason.
    QTest::newRow("not MPEG audio") << Song("text.mp3") << QStringLiteral("zembrot.playback: ");
}

void SongHandlersTest::failureReasonLoggedOnlyWhenAsked()
{
    QFETCH(QString, song);
    QFETCH(QString, reason);
    // Runs the child twice: without logging rules no zembrot. line may reach stderr, and with
    // zembrot.*=true the reason must appear.
    for (const bool asked : {false, true}) {
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Where the log goes without a console: on Windows, else the debugger's.
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        if (asked)
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zembrot.*=true"));
        else
            env.remove(QStringLiteral("QT_LOGGING_RULES"));
        child.setProcessEnvironment(env);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("-child"), song, dir.path()});
        child.start();
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitCode(), 0);
        const QString err = QString::fromUtf8(child.readAllStandardError());
        if (asked)
            QVERIFY2(err.contains(reason), qPrintable(err));
        else
            QVERIFY2(!err.contains(QStringLiteral("zembrot.")), qPrintable(err));
    }
}

namespace {

// The child: the program's own window (made as start-up makes it, so the end
// takes the real way: the window destroyed from inside its own click handler).
// A good song plays first, then the bad one is chosen; it reports what a user
// would see.
class CloseWatcher : public QObject {
protected:
    // Reports every Close event the window gets. It returns false, so the event still reaches the
    // window unchanged.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            std::puts("close event");
        return false;
    }
};

void ChooseInChild(MainWindow* window, const QString& song, bool badSong)
{
    // For a bad song, the first handler arms a second one from inside itself, for the message box
    // that follows accepting the file dialog.
    WhenModalAppears([song, badSong](QWidget* modal) {
        AcceptFileDialog(modal, song);
        if (!badSong)
            return;
        WhenModalAppears([](QWidget* box) {
            auto* b = qobject_cast<QMessageBox*>(box);
            // UTF-8 whatever the system's code page (qPrintable would use it on Windows).
            std::printf("box: %s | %s | %s\n", b->text().toUtf8().constData(), b->windowTitle().toUtf8().constData(),
                        b->icon() == QMessageBox::Warning ? "warning" : "other");
            // Flushed before OK is clicked, so the line reaches the parent even though the process
            // ends after the click.
            std::fflush(stdout);
            b->button(QMessageBox::Ok)->click();
        });
    });
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral(u"按钮2")), Qt::LeftButton);
}

int RunChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    // argv[2] is the bad song's path, decoded from the local 8-bit encoding.
    const QString song = QString::fromLocal8Bit(argv[2]);
    SetExitHook([] {
        std::puts("exit hook ran");
        std::fflush(stdout);
    });
    InstallLogCategories();
    std::unique_ptr<MainWindow> owner;
    // The window is built the way start-up builds it; a failure returns 4, which the parent sees
    // as a nonzero exit code.
    if (!LoadMainWindow(owner))
        return 4;
    MainWindow* window = ProgramWindow();
    CloseWatcher watcher;
    window->installEventFilter(&watcher);
    // Deferred until app.exec is running, so the choices happen inside the program's event loop.
    QTimer::singleShot(0, [&] {
        ChooseInChild(window, Song("cbr128.mp3"), false);
        std::printf("first song: %s\n", window->Device().GetState() == PlaybackState::Playing ? "playing" : "not playing");
        std::fflush(stdout);
        // "returned" is printed only if this call comes back; the parent requires that it never
        // does.
        ChooseInChild(window, song, true);
        std::puts("returned");
    });
    app.exec();
    // Reached only if the event loop ends without the end path; 3 fails the parent's exit-code
    // check.
    return 3;
}

} // namespace

int main(int argc, char** argv)
{
    // The child mode needs exactly four arguments with -child first; any other invocation runs the
    // test slots.
    if (argc == 4 && qstrcmp(argv[1], "-child") == 0)
        return RunChild(argc, argv);
    QApplication app(argc, argv);
    SongHandlersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_song_handlers.moc"
