// Saving a cut through the real window: every outcome the user can meet, with
// the example song of exactly 4 000 000 bytes and 240 000 ms (16 bytes a millisecond).
#include "cut/song_cut.h"
#include "support/cut_bytes.h"
#include "support/test_audio.h"
#include "support/ui_driver.h"
#include "support/worked_example.h"
#include "ui/main_window.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <thread>
#include <tuple>

using namespace ui_driver;

namespace {

std::vector<std::byte> AsBytes(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const std::byte*>(bytes.constData());
    return {data, data + bytes.size()};
}

QString Song(const char* name)
{
    return QDir(qEnvironmentVariable("ZEMBROT_SONGS_DIR")).absoluteFilePath(QString::fromUtf8(name));
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString Saved = QStringLiteral(u"保存成功!");
const QString NoData = QStringLiteral(u"请选择要剪切部分数据!");
const QString BadTimes = QStringLiteral(u"请正确填写待剪切时间！");

// The window's own long work, with the writing of a cut held back on purpose
// until the test releases it or the user stops it, as a slow medium would.
class HeldWrite final : public LongWork {
public:
    explicit HeldWrite(LongWork& real) : real_(real) {}
    ~HeldWrite() override
    {
        if (gaveUp)
            QTest::qFail("the held write was never released or stopped: given up after 20 s", __FILE__, __LINE__);
    }
    std::atomic<bool> release{false};
    std::atomic<bool> gaveUp{false};
    std::atomic<bool> holding{false}; // the write has begun and is held

    bool Run(std::u16string_view what, const std::function<void(WorkProgress&)>& work) override
    {
        if (what != u"正在保存")
            return real_.Run(what, work);
        return real_.Run(what, [&](WorkProgress& progress) {
            // Held at most 20 s. Giving up stops the save instead of writing it:
            // no message box then waits for an answer nobody gives, and the test
            // fails (below) instead of hanging to its timeout.
            holding = true;
            for (int i = 0; i < 2000 && !release && !progress.StopRequested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!release && !progress.StopRequested()) {
                gaveUp = true;
                progress.RequestStop();
            }
            work(progress);
        });
    }

private:
    LongWork& real_;
};

// Every modal window that comes up, in order, seen as it is shown. Any after
// the expected number is closed as it comes, so that the handler waiting in it
// returns and the test fails on the list instead of hanging.
class ModalWatch final : public QObject {
public:
    explicit ModalWatch(int expected) : expected_(expected) { qApp->installEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() != QEvent::Show || !widget || !widget->isWindow() || !widget->isModal())
            return false;
        shown << QString::fromLatin1(widget->metaObject()->className());
        if (shown.size() > expected_)
            QTimer::singleShot(0, widget, [widget] {
                if (auto* dialog = qobject_cast<QDialog*>(widget))
                    dialog->reject();
                else
                    widget->close();
            });
        return false;
    }

private:
    int expected_;
};

// What a screen reader's or voice control's "press" does: the button's
// accessible action, with no input event. The button clicks a moment later;
// this returns once it has. A press that could not be made fails the test and
// returns false, so that the caller stops instead of going on as if it had been.
[[nodiscard]] bool PressAccessibly(QPushButton* button)
{
    if (!button) {
        QTest::qFail("no such button to press", __FILE__, __LINE__);
        return false;
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
    if (!accessible || !accessible->actionInterface()) {
        QTest::qFail(qPrintable(button->objectName() + QStringLiteral(" has no accessible press")), __FILE__, __LINE__);
        return false;
    }
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    if (!QTest::qWaitFor([button] { return !button->isDown(); }, kModalDeadlineMs)) {
        QTest::qFail(qPrintable(button->objectName() + QStringLiteral(" pressed did not click within 30 s")), __FILE__,
                     __LINE__);
        return false;
    }
    return true;
}

// What the user sees of a file dialog and may have changed in it: its mode,
// the folder it shows, the name typed and whether that box completes it.
QString DialogState(QFileDialog* dialog)
{
    auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return QStringList{dialog->acceptMode() == QFileDialog::AcceptSave ? QStringLiteral("save mode")
                                                                       : QStringLiteral("open mode"),
                       QStringLiteral("folder ") + dialog->directory().absolutePath(),
                       QStringLiteral("name ") + (nameBox ? nameBox->text() : QStringLiteral("(no box)")),
                       nameBox && nameBox->completer() ? QStringLiteral("completes") : QStringLiteral("no completion")}
        .join(QStringLiteral("; "));
}

} // namespace

class SaveCutTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noSongChosen();
    void workedExample_data();
    void workedExample();
    void cancelKeepsTheNewCut();
    void neverOverTheOpenSong();
    void labelMovesWhileASlowSaveWrites();
    void stoppedSaveKeepsTheOldFile_data();
    void stoppedSaveKeepsTheOldFile();
    void nonAsciiPaths();
    void heldSaveTakesNoSecondSaveNorClose_data();
    void heldSaveTakesNoSecondSaveNorClose();
    void pressBehindTheOpenDialogDoesNothing_data();
    void pressBehindTheOpenDialogDoesNothing();

private:
    // Types the times, clicks save and confirms target in the dialog (and
    // yes to replacing it); then acts on the progress dialog of the held write.
    void SaveHeld(const QString& target, const std::function<void(QProgressDialog*)>& onProgress);
    void LoadExample();
    // Types the times as a user would, clicks save and answers the dialog
    // (target, or cancel when empty) and the box that follows.
    SeenBox SaveCut(const QString& start, const QString& end, const QString& target, bool* dialogShown = nullptr);
    QLineEdit* Box(const char16_t* name) const { return window_->findChild<QLineEdit*>(QString::fromUtf16(name)); }
    QPushButton* Button(const QString& name) const { return window_->findChild<QPushButton*>(name); }
    // The song chosen and playing, the labels, and the cut of 10 to 20 s in the buffer.
    void VerifyStateAfterExample();

    SongCut cutBuffer_;
    TestClock clock_;
    TestAudio* audio_ = nullptr; // the window's device owns it
    std::unique_ptr<MainWindow> window_;
    QByteArray example_;
    QTemporaryDir out_;
};

void SaveCutTest::initTestCase()
{
    example_ = ReadAll(Song("example.mp3"));
    QCOMPARE(example_.size(), 4000000);
}

void SaveCutTest::init()
{
    cutBuffer_.Release();
    auto audio = std::make_unique<TestAudio>();
    audio_ = audio.get();
    window_ = std::make_unique<MainWindow>(cutBuffer_, EndNotExpected, clock_.Source(), std::move(audio));
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    // A dialog shown again while it is up: Qt refuses the second exec, but
    // what was set up for it has already changed the dialog on the screen.
    QTest::failOnWarning("QDialog::exec: Recursive call detected");
}

void SaveCutTest::cleanup()
{
    EndWaits();
    window_.reset();
}

void SaveCutTest::LoadExample()
{
    const QString song = Song("example.mp3");
    WhenModalAppears([song](QWidget* modal) { AcceptFileDialog(modal, song); });
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral(u"按钮2")), Qt::LeftButton);
    QCOMPARE(window_->Device().GetLength(), 240000);
}

SeenBox SaveCutTest::SaveCut(const QString& start, const QString& end, const QString& target, bool* dialogShown)
{
    for (auto [box, text] : {std::pair{Box(u"编辑框2"), start}, std::pair{Box(u"编辑框3"), end}}) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
    SeenBox seen;
    bool shown = false;
    WhenModalAppears([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            shown = true;
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            if (target.isEmpty()) {
                dialog->reject();
                return;
            }
            if (QFileInfo::exists(target)) // the dialog asks before replacing
                WhenModalAppears([&seen](QWidget* question) {
                    ClickMessageBox(question, QMessageBox::Yes);
                    AnswerNextBox(seen);
                });
            else
                AnswerNextBox(seen);
            AcceptFileDialog(modal, target);
        } else {
            auto* box = qobject_cast<QMessageBox*>(modal);
            seen = {true, box->text(), box->windowTitle(), box->icon(), box->parentWidget() == nullptr};
            box->button(QMessageBox::Ok)->click();
        }
    });
    // A click moves the focus (and normalises the box) before the handler runs.
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral(u"按钮1")), Qt::LeftButton);
    if (dialogShown)
        *dialogShown = shown;
    return seen;
}

void SaveCutTest::noSongChosen()
{
    const SeenBox seen = SaveCut(QStringLiteral("10"), QStringLiteral("20"), QString());
    QCOMPARE(seen.text, QStringLiteral(u"请选择文件！"));
    QCOMPARE(seen.title, QStringLiteral(u"信息："));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QVERIFY(seen.ownerless);
}

void SaveCutTest::workedExample_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("offset"); // -1: nothing saved
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("message");
    for (const worked_example::Row& row : worked_example::kRows) {
        const QString message = row.outcome == worked_example::Outcome::Saved    ? Saved
                                : row.outcome == worked_example::Outcome::NoData ? NoData
                                                                                  : BadTimes;
        QTest::newRow(row.name) << QString::fromUtf8(row.start) << QString::fromUtf8(row.end)
                                << (row.bytes > 0 ? row.offset : -1) << row.bytes << message;
    }
    // The window's own: the box drops the point as it is typed.
    QTest::newRow("typed point dropped: 1.5 is 15") << "1.5" << "16" << 239999 << 16000 << Saved;
}

void SaveCutTest::workedExample()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(QString, message);

    LoadExample();
    // The row's name, less what Windows does not take in a file name.
    QString name = QString::fromUtf8(QTest::currentDataTag());
    for (QChar& c : name)
        if (QStringLiteral("<>:\"/\\|?*").contains(c))
            c = QLatin1Char('_');
    const QString target = out_.filePath(name + QStringLiteral(".mp3"));
    bool dialogShown = false;
    const SeenBox seen = SaveCut(start, end, target, &dialogShown);
    QCOMPARE(seen.text, message);
    QVERIFY(seen.ownerless);
    if (message == Saved) {
        QCOMPARE(seen.title, QStringLiteral(u"提示"));
        QCOMPARE(seen.icon, QMessageBox::Information);
        const QByteArray saved = ReadAll(target);
        QCOMPARE(saved.size(), count);
        QVERIFY(saved == example_.mid(offset, count));
        QCOMPARE(cutBuffer_.size(), count);
    } else {
        QVERIFY(!dialogShown);
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(seen.title, message == NoData ? QStringLiteral(u"提示") : QStringLiteral(u"信息："));
        QCOMPARE(seen.icon, message == NoData ? QMessageBox::Warning : QMessageBox::NoIcon);
    }
    // The song went on playing through it all.
    QCOMPARE(window_->Device().GetState(), PlaybackState::Playing);
}

void SaveCutTest::cancelKeepsTheNewCut()
{
    LoadExample();
    SaveCut(QStringLiteral("10"), QStringLiteral("20"), out_.filePath(QStringLiteral("first.mp3")));
    bool dialogShown = false;
    const SeenBox seen = SaveCut(QStringLiteral("1"), QStringLiteral("2"), QString(), &dialogShown);
    QVERIFY(dialogShown);
    QVERIFY(!seen.shown);
    QCOMPARE(cutBuffer_.size(), 16000);
    QVERIFY(CutBytes(cutBuffer_) == AsBytes(example_.mid(15999, 16000)));
    // An empty cut empties the buffer too.
    SaveCut(QStringLiteral("10"), QStringLiteral("10"), QString());
    QVERIFY(cutBuffer_.empty());
}

void SaveCutTest::neverOverTheOpenSong()
{
    QTemporaryDir dir;
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    QVERIFY(QFile::copy(Song("example.mp3"), song));
    const QString link = dir.filePath(QStringLiteral("link.mp3"));
#ifdef Q_OS_WIN
    // A symbolic link needs a privilege there (QFile::link makes a shortcut): a hard link.
    std::error_code linked;
    std::filesystem::create_hard_link(song.toStdWString(), link.toStdWString(), linked);
    QVERIFY(!linked);
#else
    QVERIFY(QFile::link(song, link));
#endif
    WhenModalAppears([song](QWidget* modal) { AcceptFileDialog(modal, song); });
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral(u"按钮2")), Qt::LeftButton);

    for (const QString& target : {song, link}) {
        const SeenBox seen = SaveCut(QStringLiteral("10"), QStringLiteral("20"), target);
        QCOMPARE(seen.text, QStringLiteral(u"保存失败!"));
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QVERIFY(ReadAll(song) == example_);
#ifdef Q_OS_WIN
        QVERIFY(ReadAll(link) == example_);
#else
        QVERIFY(QFileInfo(link).isSymLink());
#endif
    }
    QCOMPARE(window_->Device().GetState(), PlaybackState::Playing);
}

void SaveCutTest::SaveHeld(const QString& target, const std::function<void(QProgressDialog*)>& onProgress)
{
    for (auto [box, text] : {std::pair{Box(u"编辑框2"), QStringLiteral("10")}, std::pair{Box(u"编辑框3"), QStringLiteral("20")}}) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
    }
    const auto whenProgress = [onProgress] {
        WhenProgressAppears([onProgress](QWidget* modal) {
            auto* progress = qobject_cast<QProgressDialog*>(modal);
            QVERIFY(progress);
            onProgress(progress);
        }, QStringLiteral("the save's progress"));
    };
    WhenModalAppears([target, whenProgress](QWidget* modal) {
        if (QFileInfo::exists(target))
            WhenModalAppears([whenProgress](QWidget* question) {
                ClickMessageBox(question, QMessageBox::Yes);
                whenProgress();
            });
        else
            whenProgress();
        AcceptFileDialog(modal, target);
    });
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral(u"按钮1")), Qt::LeftButton);
}

void SaveCutTest::labelMovesWhileASlowSaveWrites()
{
    LoadExample();
    HeldWrite held(window_->OwnWork());
    window_->UseWork(held);
    auto* label = window_->findChild<QLabel*>(QStringLiteral(u"标签4"));
    QStringList shown; // 标签4 as the progress dialog saw it
    SeenBox seen;
    const QString target = out_.filePath(QStringLiteral("slow.mp3"));
    SaveHeld(target, [&](QProgressDialog* progress) {
        QCOMPARE(progress->windowTitle(), QStringLiteral(u"提示"));
        QVERIFY(progress->labelText().startsWith(QStringLiteral(u"正在保存")));
        auto* watch = new QTimer(progress);
        QObject::connect(watch, &QTimer::timeout, [&, watch] {
            // The song plays on meanwhile: a quarter of a second each look.
            audio_->Play(clock_, std::chrono::milliseconds(250));
            if (shown.isEmpty() || shown.last() != label->text())
                shown << label->text();
            // Two moves of the label while the write is held: the timer ticks.
            if (shown.size() >= 3 && !held.release) {
                watch->stop();
                AnswerNextBox(seen);
                held.release = true;
            }
        });
        watch->start(50);
    });
    QVERIFY2(shown.size() >= 3, qPrintable(shown.join(u' ')));
    // What the ticks showed: the label, then whole seconds of the song in order.
    for (qsizetype i = 1; i < shown.size(); ++i)
        QVERIFY2(shown[i].startsWith(QStringLiteral(u"当前:00:")) && (i == 1 || shown[i] > shown[i - 1]),
                 qPrintable(shown.join(u' ')));
    QCOMPARE(seen.text, Saved);
    QVERIFY(ReadAll(target) == example_.mid(159999, 160000));
    QCOMPARE(window_->Device().GetState(), PlaybackState::Playing);
}

void SaveCutTest::stoppedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("cancel button") << false;
    QTest::newRow("Esc") << true;
}

void SaveCutTest::stoppedSaveKeepsTheOldFile()
{
    QFETCH(bool, escape);
    LoadExample();
    SaveCut(QStringLiteral("1"), QStringLiteral("2"), out_.filePath(QStringLiteral("first.mp3")));
    HeldWrite held(window_->OwnWork());
    window_->UseWork(held);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("old.mp3"));
    const QByteArray old(1000, 'o');
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
    }
    bool anotherModal = false;
    QObject watching; // ends the watch with this test
    SaveHeld(target, [&](QProgressDialog* progress) {
        // Anything shown after the stop would be a message that must not come.
        auto* watch = new QTimer(&watching);
        QObject::connect(watch, &QTimer::timeout, [&anotherModal] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->isVisible() && !qobject_cast<QProgressDialog*>(modal)) {
                anotherModal = true;
                modal->close();
            }
        });
        watch->start(20);
        if (escape)
            QTest::keyClick(progress, Qt::Key_Escape);
        else
            progress->findChild<QPushButton*>()->click();
    });
    QVERIFY(!anotherModal);
    QCOMPARE(ReadAll(target), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("old.mp3")});
    QCOMPARE(cutBuffer_.size(), 160000);
    QVERIFY(CutBytes(cutBuffer_) == AsBytes(example_.mid(159999, 160000)));
    QCOMPARE(window_->Device().GetState(), PlaybackState::Playing);
}

// A song in a folder with Chinese and a blank in its name, cut and saved into
// another such folder, through the dialogs as a user types them.
void SaveCutTest::nonAsciiPaths()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral(u"歌曲 目录")) && QDir(dir.path()).mkpath(QStringLiteral(u"剪切 输出")));
    const QString song = dir.filePath(QStringLiteral(u"歌曲 目录/示例 歌曲.mp3"));
    QVERIFY(QFile::copy(Song("example.mp3"), song));
    WhenModalAppears([song](QWidget* modal) { AcceptFileDialog(modal, song); }, QStringLiteral("the open dialog"));
    QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral(u"按钮2")), Qt::LeftButton);
    QCOMPARE(window_->findChild<QLineEdit*>(QStringLiteral(u"编辑框1"))->text(), QDir::toNativeSeparators(song));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral(u"标签1"))->text(), QStringLiteral(u"歌曲总时间:04:00"));

    const QString target = dir.filePath(QStringLiteral(u"剪切 输出/片段 一.mp3"));
    const SeenBox seen = SaveCut(QStringLiteral("10"), QStringLiteral("20"), target);
    QCOMPARE(seen.text, Saved);
    const QByteArray saved = ReadAll(target);
    QCOMPARE(saved.size(), 160000);
    QVERIFY(saved == example_.mid(159999, 160000));
    QCOMPARE(QDir(dir.filePath(QStringLiteral(u"剪切 输出"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral(u"片段 一.mp3")});
    QVERIFY(ReadAll(song) == example_);
}

void SaveCutTest::heldSaveTakesNoSecondSaveNorClose_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("second click on save") << "click";
    QTest::newRow("Esc") << "escape";
    QTest::newRow("close button") << "close";
    // No input event comes with these: only the window itself can refuse them.
    QTest::newRow("accessible press on save") << QStringLiteral(u"按钮1");
    QTest::newRow("accessible press on choose") << QStringLiteral(u"按钮2");
}

// While a save is held, before its progress shows and while it does, the user
// clicks save again, presses Esc or closes the window, or a screen reader
// presses save or choose: nothing of it happens. One dialog, one save, one
// message; the window stays; the song plays on; the cut is the one asked.
void SaveCutTest::heldSaveTakesNoSecondSaveNorClose()
{
    QFETCH(QString, action);
    LoadExample();
    HeldWrite held(window_->OwnWork());
    window_->UseWork(held);
    const auto act = [this, action] {
        if (action == QLatin1String("click")) {
            QTest::mouseClick(window_->findChild<QPushButton*>(QStringLiteral(u"按钮1")), Qt::LeftButton);
        } else if (action == QLatin1String("escape")) {
            QTest::keyClick(window_.get(), Qt::Key_Escape);
        } else if (action == QLatin1String("close")) {
            // What the window system sends when its close button is clicked.
            QCloseEvent close;
            QCoreApplication::sendEvent(window_->windowHandle(), &close);
        } else {
            // A press that could not be made has failed the test; the held
            // save is still released below and ends.
            std::ignore = PressAccessibly(Button(action));
        }
    };
    ModalWatch watch(3);
    QStringList& modals = watch.shown;
    QObject watching;
    // Before the progress shows: as soon as the write is held.
    bool actedBefore = false;
    auto* before = new QTimer(&watching);
    QObject::connect(before, &QTimer::timeout, [&] {
        if (held.holding && !actedBefore) {
            actedBefore = QApplication::activeModalWidget() == nullptr;
            before->stop();
            act();
        }
    });
    before->start(5);
    SeenBox seen;
    const QString target = out_.filePath(QStringLiteral("held %1.mp3").arg(action));
    SaveHeld(target, [&](QProgressDialog*) {
        // And with the progress up, where Esc is the progress's own cancel.
        if (action != QLatin1String("escape"))
            act();
        AnswerNextBox(seen);
        held.release = true;
    });
    QVERIFY(actedBefore);
    QCOMPARE(seen.text, Saved);
    QVERIFY(window_->isVisible());
    QCOMPARE(modals.join(u' '), QStringLiteral("QFileDialog QProgressDialog QMessageBox"));
    QCOMPARE(ReadAll(target), example_.mid(159999, 160000));
    VerifyStateAfterExample();
    // Nothing was left over to happen once the save ended.
    QTest::qWait(300);
    QVERIFY(window_->isVisible());
    QCOMPARE(modals.join(u' '), QStringLiteral("QFileDialog QProgressDialog QMessageBox"));
}

void SaveCutTest::VerifyStateAfterExample()
{
    QCOMPARE(Box(u"编辑框1")->text(), QDir::toNativeSeparators(Song("example.mp3")));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral(u"标签1"))->text(), QStringLiteral(u"歌曲总时间:04:00"));
    QCOMPARE(window_->Device().GetState(), PlaybackState::Playing);
    QCOMPARE(cutBuffer_.size(), 160000);
    QVERIFY(CutBytes(cutBuffer_) == AsBytes(example_.mid(159999, 160000)));
}

void SaveCutTest::pressBehindTheOpenDialogDoesNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("choose") << QStringLiteral(u"按钮2");
    QTest::newRow("save") << QStringLiteral(u"按钮1");
    QTest::newRow("stop") << QStringLiteral(u"按钮5");
}

// A screen reader presses a button of the window while the user browses in the
// open dialog: nothing starts, and the dialog stays as the user left it. Then
// it is cancelled: one dialog came, and the song, the labels and the cut are
// as they were.
void SaveCutTest::pressBehindTheOpenDialogDoesNothing()
{
    QFETCH(QString, button);
    LoadExample();
    SaveCut(QStringLiteral("10"), QStringLiteral("20"), out_.filePath(QStringLiteral("first.mp3")));
    // Another folder than the one the dialog proposes, for the user to go to.
    const QString browsed = out_.filePath(QStringLiteral("browsed"));
    QVERIFY(QDir().mkpath(browsed));
    ModalWatch watch(1);
    QString before, after;
    WhenModalAppears([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        QVERIFY(dialog);
        dialog->setDirectory(browsed);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("part"));
        before = DialogState(dialog);
        if (!PressAccessibly(Button(button)))
            return; // failed: the dialog is closed for it
        after = DialogState(dialog);
        dialog->reject();
    }, QStringLiteral("the open dialog"));
    QTest::mouseClick(Button(QStringLiteral(u"按钮2")), Qt::LeftButton);
    QCOMPARE(watch.shown.join(u' '), QStringLiteral("QFileDialog"));
    // A dialog in which nothing completes would hide a completion dropped by the press.
    QCOMPARE(before, QStringLiteral("open mode; folder %1; name part; completes").arg(browsed));
    QCOMPARE(after, before);
    VerifyStateAfterExample();
    QTest::qWait(300);
    QCOMPARE(watch.shown.join(u' '), QStringLiteral("QFileDialog"));
}

QTEST_MAIN(SaveCutTest)
#include "tst_save_cut.moc"
