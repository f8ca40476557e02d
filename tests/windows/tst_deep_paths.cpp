// The real window with a song and a target about 300 characters deep, past
// the old limit of 260: the song is chosen through the open dialog, opens and
// plays; it cannot be saved over under its deep name; a cut is saved beside
// it, twice, through the save dialog, with the song's bytes and no temporary
// file left. The dialogs are Qt's own here (the offscreen platform has no
// system dialogs).
#include "cut/song_cut.h"
#include "support/test_audio.h"
#include "support/ui_driver.h"
#include "ui/main_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <utility>

using namespace ui_driver;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class DeepPathsTest : public QObject {
    Q_OBJECT
private slots:
    void songAndCutPastTheOldLimit();

private:
    QLineEdit* Box(const char16_t* name) const { return window_->findChild<QLineEdit*>(QString::fromUtf16(name)); }
    QPushButton* Button(const char16_t* name) const
    {
        return window_->findChild<QPushButton*>(QString::fromUtf16(name));
    }
    // Types the times, clicks save, names target in the dialog (yes to
    // replacing it) and returns what the message box said.
    QString SaveCut(const QString& target);

    SongCut cutBuffer_;
    TestClock clock_;
    std::unique_ptr<MainWindow> window_;
};

QString DeepPathsTest::SaveCut(const QString& target)
{
    for (auto [box, text] : {std::pair{Box(u"编辑框2"), QStringLiteral("10")}, std::pair{Box(u"编辑框3"), QStringLiteral("20")}}) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
    SeenBox seen;
    WhenModalAppears([&](QWidget* modal) {
        if (QFileInfo::exists(target))
            WhenModalAppears([&seen](QWidget* question) {
                ClickMessageBox(question, QMessageBox::Yes);
                AnswerNextBox(seen);
            });
        else
            AnswerNextBox(seen);
        AcceptFileDialog(modal, target);
    }, QStringLiteral("the save dialog"));
    QTest::mouseClick(Button(u"按钮1"), Qt::LeftButton);
    EndWaits();
    return seen.text;
}

void DeepPathsTest::songAndCutPastTheOldLimit()
{
    window_ = std::make_unique<MainWindow>(cutBuffer_, EndNotExpected, clock_.Source(), std::make_unique<TestAudio>());
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));

    QTemporaryDir dir;
    QString deep = dir.path();
    for (int level = 1; level <= 4; ++level)
        deep += QStringLiteral(u"/很长的文件夹名称 %1 abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz").arg(level);
    QVERIFY(QDir().mkpath(deep));
    const QString song = QDir::toNativeSeparators(deep + QStringLiteral(u"/示例 歌曲.mp3"));
    const QString target = QDir::toNativeSeparators(deep + QStringLiteral(u"/片段.mp3"));
    QVERIFY2(target.size() > 300, qPrintable(QString::number(target.size())));
    const QByteArray example = ReadAll(QDir(qEnvironmentVariable("ZEMBROT_SONGS_DIR")).filePath(QStringLiteral("example.mp3")));
    QCOMPARE(example.size(), 4000000);
    QVERIFY(QFile::copy(QDir(qEnvironmentVariable("ZEMBROT_SONGS_DIR")).filePath(QStringLiteral("example.mp3")), song));

    WhenModalAppears([song](QWidget* modal) { AcceptFileDialog(modal, song); }, QStringLiteral("the open dialog"));
    QTest::mouseClick(Button(u"按钮2"), Qt::LeftButton);
    EndWaits();
    QCOMPARE(Box(u"编辑框1")->text(), song);
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral(u"标签1"))->text(), QStringLiteral(u"歌曲总时间:04:00"));
    QCOMPARE(window_->Device().GetState(), PlaybackState::Playing);

    // Known as the playing song under its deep name: not saved over.
    QCOMPARE(SaveCut(song), QStringLiteral(u"保存失败!"));
    QVERIFY(ReadAll(song) == example);

    for (int time = 1; time <= 2; ++time) {
        QCOMPARE(SaveCut(target), QStringLiteral(u"保存成功!"));
        QVERIFY2(ReadAll(target) == example.mid(159999, 160000), qPrintable(QString::number(time)));
    }
    QStringList files = QDir(deep).entryList(QDir::Files | QDir::Hidden);
    files.sort();
    QCOMPARE(files, (QStringList{QStringLiteral(u"片段.mp3"), QStringLiteral(u"示例 歌曲.mp3")}));
    QVERIFY(ReadAll(song) == example);
    window_.reset();
}

QTEST_MAIN(DeepPathsTest)
#include "tst_deep_paths.moc"
