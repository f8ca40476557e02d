// Paths a user takes through the real window (headless) that no other test
// walks: 按钮4 while a song plays, damaged songs played to their end, and a
// stopped count of a song's frames as the window then shows it.
#include "cut/song_cut.h"
#include "support/ui_driver.h"
#include "ui/main_window.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ui_driver;

namespace {

QString Shared(const char* name)
{
    return QDir(qEnvironmentVariable("ZEMBROT_SONGS_DIR")).absoluteFilePath(QString::fromUtf8(name));
}

QString Own(const char* name)
{
    return QDir(qEnvironmentVariable("ZEMBROT_RELIABILITY_SONGS_DIR")).absoluteFilePath(QString::fromUtf8(name));
}

// The window's own long work, with the count of a song's frames held until
// the user stops it (or 20 s pass, and then it is stopped and the test fails).
class HeldCount final : public LongWork {
public:
    explicit HeldCount(LongWork& real) : real_(real) {}
    ~HeldCount() override
    {
        if (gaveUp)
            QTest::qFail("the held count was never stopped: given up after 20 s", __FILE__, __LINE__);
    }
    std::atomic<bool> gaveUp{false};

    bool Run(std::u16string_view what, const std::function<void(WorkProgress&)>& work) override
    {
        return real_.Run(what, [&](WorkProgress& progress) {
            for (int i = 0; i < 2000 && !progress.StopRequested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!progress.StopRequested()) {
                gaveUp = true;
                progress.RequestStop();
            }
            work(progress);
        });
    }

private:
    LongWork& real_;
};

} // namespace

class UserPathsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void button4DoesNothingWhilePlaying();
    void damagedSongPlaysToItsEnd_data();
    void damagedSongPlaysToItsEnd();
    void stoppedCountShowsTheEstimate();

private:
    void Choose(const QString& song)
    {
        WhenModalAppears([song](QWidget* modal) { AcceptFileDialog(modal, song); }, QStringLiteral("the open dialog"));
        Click(u"按钮2");
    }
    void Click(const char16_t* name)
    {
        QTest::mouseClick(window_->findChild<QPushButton*>(QString::fromUtf16(name)), Qt::LeftButton);
    }
    QString Text(const char16_t* name) const
    {
        QWidget* w = window_->findChild<QWidget*>(QString::fromUtf16(name));
        if (auto* label = qobject_cast<QLabel*>(w))
            return label->text();
        return qobject_cast<QLineEdit*>(w)->text();
    }

    SongCut cutBuffer_;
    std::unique_ptr<MainWindow> window_;
};

void UserPathsTest::init()
{
    window_ = std::make_unique<MainWindow>(cutBuffer_, EndNotExpected);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void UserPathsTest::cleanup()
{
    EndWaits();
    window_.reset();
}

// 按钮4 carries no action: the song plays on from where it was, and nothing
// on the window changes, no dialog and no cut.
void UserPathsTest::button4DoesNothingWhilePlaying()
{
    const QString song = Shared("cbr128.mp3");
    Choose(song);
    PlaybackDevice& device = window_->Device();
    QTRY_VERIFY(device.GetPosition() >= 300);
    window_->Songs().OnPositionTimer();
    const QStringList before = {Text(u"编辑框1"), Text(u"编辑框2"), Text(u"编辑框3"), Text(u"标签1"), Text(u"标签4")};
    const std::int32_t at = device.GetPosition();
    bool modal = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&modal] { modal = modal || QApplication::activeModalWidget() != nullptr; });
    watch.start(5);
    Click(u"按钮4");
    QTest::keyClick(window_->findChild<QPushButton*>(QStringLiteral(u"按钮4")), Qt::Key_Space);
    QTest::qWait(200);
    QCOMPARE(device.GetState(), PlaybackState::Playing);
    QVERIFY2(device.GetPosition() >= at, "the song went back");
    QCOMPARE((QStringList{Text(u"编辑框1"), Text(u"编辑框2"), Text(u"编辑框3"), Text(u"标签1"), Text(u"标签4")}), before);
    QVERIFY(!modal);
    QVERIFY(cutBuffer_.empty());
}

void UserPathsTest::damagedSongPlaysToItsEnd_data()
{
    QTest::addColumn<QString>("song");
    QTest::addColumn<QString>("total"); // 标签1 once it is chosen
    QTest::newRow("cut mid-frame") << Own("midframe.mp3") << QStringLiteral(u"歌曲总时间:00:03");
    QTest::newRow("junk before the audio") << Own("junk_before.mp3") << QStringLiteral(u"歌曲总时间:00:04");
    QTest::newRow("two formats") << Own("two_formats.mp3") << QStringLiteral(u"歌曲总时间:00:04");
    QTest::newRow("one frame and a piece") << Shared("truncated.mp3") << QStringLiteral(u"歌曲总时间:00:00");
    QTest::newRow("info frame after a cut") << Shared("lie_cut_head.mp3") << QStringLiteral(u"歌曲总时间:00:02");
    QTest::newRow("frames taken out") << Shared("lie_removed.mp3") << QStringLiteral(u"歌曲总时间:00:01");
}

// A damaged song chosen in the window plays to its end and stops there, never
// hangs; the buttons then work as after any song.
void UserPathsTest::damagedSongPlaysToItsEnd()
{
    QFETCH(QString, song);
    QFETCH(QString, total);
    Choose(song);
    QCOMPARE(Text(u"标签1"), total);
    PlaybackDevice& device = window_->Device();
    const std::int32_t length = device.GetLength();
    QVERIFY(length > 0);
    // The song's length and 10 s more for a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(device.GetState(), PlaybackState::Stopped, length + 10000);
    QCOMPARE(device.GetPosition(), length);
    Click(u"按钮3"); // plays again from the start
    QCOMPARE(device.GetState(), PlaybackState::Playing);
    QVERIFY(device.GetPosition() < length || length < 100);
    Click(u"按钮5");
    QCOMPARE(device.GetState(), PlaybackState::Stopped);
    QCOMPARE(device.GetPosition(), 0);
}

// Stopping the count of a song without an info frame: the song opens with the
// decoder's estimate, which the total time shows, and plays.
void UserPathsTest::stoppedCountShowsTheEstimate()
{
    HeldCount held(window_->OwnWork());
    window_->UseWork(held);
    const QString song = Shared("vbr_no_header.mp3");
    WhenModalAppears(
        [song](QWidget* modal) {
            AcceptFileDialog(modal, song);
            WhenProgressAppears(
                [](QWidget* modal) {
                    auto* progress = qobject_cast<QProgressDialog*>(modal);
                    QVERIFY(progress);
                    QVERIFY2(progress->labelText().startsWith(QStringLiteral(u"正在读取歌曲")),
                             qPrintable(progress->labelText()));
                    progress->findChild<QPushButton*>()->click();
                },
                QStringLiteral("the progress of the count"));
        },
        QStringLiteral("the open dialog"));
    Click(u"按钮2");
    QCOMPARE(Text(u"编辑框1"), QDir::toNativeSeparators(Shared("vbr_no_header.mp3")));
    // The decoder's estimate from the first frames; the count gives 3 030 ms (00:03).
    QCOMPARE(Text(u"标签1"), QStringLiteral(u"歌曲总时间:00:01"));
    QCOMPARE(window_->Device().GetState(), PlaybackState::Playing);
    QVERIFY(window_->isVisible());
}

QTEST_MAIN(UserPathsTest)
#include "tst_user_paths.moc"
