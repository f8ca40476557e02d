// The song's file going wrong under the program, and a full disk during a
// save, through the real window (headless). The song (when it still exists)
// and any existing target stay byte for byte as they were, and no temporary
// file is left behind.
#include "cut/song_cut.h"
#include "support/cut_bytes.h"
#include "support/qt_main.h"
#include "support/ui_driver.h"
#include "ui/main_window.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace ui_driver;

namespace {

#ifndef Q_OS_WIN
std::vector<std::byte> AsBytes(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const std::byte*>(bytes.constData());
    return {data, data + bytes.size()};
}
#endif

const QString Saved = QStringLiteral(u"保存成功!");
const QString Failed = QStringLiteral(u"保存失败!");
const QString NoData = QStringLiteral(u"请选择要剪切部分数据!");

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class FileFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void songChangesWhilePlaying_data();
    void songChangesWhilePlaying();
    void unreadableSong();
    void readOnlyFolder();
    void diskFullDuringSave();

private:
    // A copy of the example song in a folder of its own (or the shared one), loaded through the dialog.
    void LoadCopy(bool copy = true);
    // Types the times, clicks save, answers the dialog with target (when it
    // shows) and the boxes after it; the text of the last box.
    QString SaveCut(const QString& target, bool* dialogShown);
    // The song's own folder and the target's folder with an existing old target.
    void ExpectTargetIntact() const;

    SongCut cutBuffer_;
    std::unique_ptr<MainWindow> window_;
    QByteArray example_;
    std::unique_ptr<QTemporaryDir> songDir_, targetDir_;
    QString song_, target_;
    const QByteArray old_ = QByteArray(1000, 'o');
};

void FileFaultsTest::initTestCase()
{
    example_ = ReadAll(QDir(qEnvironmentVariable("ZEMBROT_SONGS_DIR")).filePath(QStringLiteral("example.mp3")));
    QCOMPARE(example_.size(), 4000000);
}

void FileFaultsTest::init()
{
    songDir_ = std::make_unique<QTemporaryDir>();
    targetDir_ = std::make_unique<QTemporaryDir>();
    song_ = songDir_->filePath(QStringLiteral("song.mp3"));
    target_ = targetDir_->filePath(QStringLiteral("old.mp3"));
    QVERIFY(WriteAll(target_, old_));
    window_ = std::make_unique<MainWindow>(cutBuffer_, EndNotExpected);
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void FileFaultsTest::cleanup()
{
    EndWaits();
    window_.reset();
    if (song_.startsWith(songDir_->path()))
        QFile::setPermissions(song_, QFile::ReadOwner | QFile::WriteOwner);
    songDir_.reset();
    targetDir_.reset();
}

void FileFaultsTest::LoadCopy(bool copy)
{
    if (copy)
        QVERIFY(WriteAll(song_, example_));
    else
        song_ = QDir(qEnvironmentVariable("ZEMBROT_SONGS_DIR")).filePath(QStringLiteral("example.mp3"));
    const QString song = song_;
    WhenModalAppears([song](QWidget* modal) { AcceptFileDialog(modal, song); });
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral(u"按钮2")), Qt::LeftButton);
    QCOMPARE(window_->Device().GetLength(), 240000);
    QCOMPARE(window_->Device().GetState(), PlaybackState::Playing);
}

QString FileFaultsTest::SaveCut(const QString& target, bool* dialogShown)
{
    for (const char16_t* name : {u"编辑框2", u"编辑框3"}) {
        auto* box = window_->findChild<QLineEdit*>(QString::fromUtf16(name));
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, name == std::u16string_view(u"编辑框2") ? QStringLiteral("10") : QStringLiteral("20"));
    }
    auto seen = std::make_shared<SeenBox>();
    *dialogShown = false;
    WhenModalAppears([seen, target, dialogShown](QWidget* modal) {
        if (qobject_cast<QFileDialog*>(modal)) {
            *dialogShown = true;
            if (QFileInfo::exists(target)) // the dialog asks before replacing
                WhenModalAppears([seen](QWidget* question) {
                    ClickMessageBox(question, QMessageBox::Yes);
                    AnswerNextBox(*seen);
                });
            else
                AnswerNextBox(*seen);
            AcceptFileDialog(modal, target);
        } else {
            auto* box = qobject_cast<QMessageBox*>(modal);
            *seen = {true, box->text(), box->windowTitle(), box->icon(), box->parentWidget() == nullptr};
            box->button(QMessageBox::Ok)->click();
        }
    });
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral(u"按钮1")), Qt::LeftButton);
    return seen->text;
}

void FileFaultsTest::ExpectTargetIntact() const
{
    QCOMPARE(ReadAll(target_), old_);
    QCOMPARE(Entries(targetDir_->path()), QStringList{QStringLiteral("old.mp3")});
}

void FileFaultsTest::songChangesWhilePlaying_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("replaced by a folder") << "folder";
}

void FileFaultsTest::songChangesWhilePlaying()
{
    QFETCH(QString, fault);
    LoadCopy();
    PlaybackDevice& device = window_->Device();
    // 170 000 bytes keep the tag and about 0.6 s of frames.
    const QByteArray kept = example_.left(170000);
    if (fault == "deleted" || fault == "folder") {
#ifdef Q_OS_WIN
        // Windows refuses to delete a file that a program holds open: then
        // the song is left whole and plays on.
        if (!QFile::remove(song_)) {
            qInfo("Windows refused to delete the song it plays");
            const std::int32_t before = device.GetPosition();
            QTRY_VERIFY_WITH_TIMEOUT(device.GetPosition() > before, 10000);
            QCOMPARE(ReadAll(song_), example_);
            return;
        }
#else
        QVERIFY(QFile::remove(song_));
#endif
    }
    if (fault == "folder")
        QVERIFY(QDir().mkdir(song_));
    if (fault == "truncated")
        QVERIFY(QFile::resize(song_, kept.size()));

    if (fault == "truncated") {
        // The decoder meets the new end of the file: the song ends there, at its length.
        QTRY_COMPARE_WITH_TIMEOUT(device.GetState(), PlaybackState::Stopped, 20000);
        QCOMPARE(device.GetPosition(), device.GetLength());
    } else {
        // The open file plays on.
        const std::int32_t before = device.GetPosition();
        QTRY_VERIFY_WITH_TIMEOUT(device.GetPosition() > before, 10000);
    }
    // The transport still answers.
    window_->Songs().OnPositionTimer();
    window_->Songs().OnPauseClick();
    window_->Songs().OnPlayClick();
    window_->Songs().OnStopClick();
    QCOMPARE(device.GetState(), PlaybackState::Stopped);
    QCOMPARE(device.GetPosition(), 0);
    window_->Songs().OnPlayClick();
    QCOMPARE(device.GetState(), PlaybackState::Playing);

    // The save reads the song again: gone, a folder, or too short for a byte a millisecond.
    bool dialogShown = true;
    QCOMPARE(SaveCut(target_, &dialogShown), NoData);
    QVERIFY(!dialogShown);
    ExpectTargetIntact();
    if (fault == "truncated")
        QCOMPARE(ReadAll(song_), kept);
    QCOMPARE(Entries(songDir_->path()), fault == "deleted" ? QStringList{} : QStringList{QStringLiteral("song.mp3")});
}

// Windows has no mode bits that keep a file's owner out (a read-only file
// and a file held open are in tests/windows/files_test.cpp), nor a file size
// limit: these three run on POSIX systems only.
void FileFaultsTest::unreadableSong()
{
#ifdef Q_OS_WIN
    ZEMBROT_QSKIP("no mode bits keep a file's owner out on Windows");
#else
    if (geteuid() == 0)
        ZEMBROT_QSKIP("root reads any file: run as another user (reliability.file_faults_unreadable)");
    LoadCopy();
    QVERIFY(QFile::setPermissions(song_, QFileDevice::Permissions{}));
    QVERIFY(!QFile(song_).open(QIODevice::ReadOnly));
    bool dialogShown = true;
    QCOMPARE(SaveCut(target_, &dialogShown), NoData);
    QVERIFY(!dialogShown);
    ExpectTargetIntact();
    QVERIFY(QFile::setPermissions(song_, QFile::ReadOwner));
    QCOMPARE(ReadAll(song_), example_);
    QCOMPARE(window_->Device().GetState(), PlaybackState::Playing);
#endif
}

// Saving into a folder the user may not write: the failure message, and the
// folder, the song and the cut as they were. The window shows the same as
// for any other failed write.
void FileFaultsTest::readOnlyFolder()
{
#ifdef Q_OS_WIN
    ZEMBROT_QSKIP("a folder's read-only attribute does not keep files out on Windows");
#else
    if (geteuid() == 0)
        ZEMBROT_QSKIP("root writes into any folder: run as another user (reliability.file_faults_read_only)");
    LoadCopy();
    QVERIFY(QFile::setPermissions(targetDir_->path(), QFile::ReadOwner | QFile::ExeOwner));
    const QString target = targetDir_->filePath(QStringLiteral("new.mp3"));
    bool dialogShown = false;
    const QString said = SaveCut(target, &dialogShown);
    QVERIFY(QFile::setPermissions(targetDir_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(dialogShown);
    QCOMPARE(said, Failed);
    ExpectTargetIntact();
    QCOMPARE(ReadAll(song_), example_);
    QCOMPARE(cutBuffer_.size(), 160000);
    QVERIFY(CutBytes(cutBuffer_) == AsBytes(example_.mid(159999, 160000)));
    QCOMPARE(window_->Device().GetState(), PlaybackState::Playing);
#endif
}

void FileFaultsTest::diskFullDuringSave()
{
#ifdef Q_OS_WIN
    ZEMBROT_QSKIP("no file size limit on Windows");
#else
    rlimit limit{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &limit) == 0);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= 160000)
        ZEMBROT_QSKIP("needs a file size limit below the cut (reliability.file_faults_disk_full)");
    LoadCopy(false); // no copy: the limit is far below the song's size
    bool dialogShown = false;
    // 10 … 20 s is 160 000 bytes: more than the limit lets any file hold.
    QCOMPARE(SaveCut(target_, &dialogShown), Failed);
    QVERIFY(dialogShown);
    ExpectTargetIntact();
    QCOMPARE(ReadAll(song_), example_);
    QCOMPARE(cutBuffer_.size(), 160000);
#endif
}

// These need a run of their own: as another user, and under a file size limit.
ZEMBROT_QTEST_MAIN(FileFaultsTest, "unreadableSong", "readOnlyFolder", "diskFullDuringSave")
#include "tst_file_faults.moc"
