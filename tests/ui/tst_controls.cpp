// The time boxes, the web-site link and the file dialog, driven as a user would.
#include "ui/hyperlink_box.h"
#include "ui/song_file_dialog.h"
#include "ui/system_translation.h"
#include "ui/whole_number.h"
#include "ui/whole_number_edit.h"
#include "support/opener_stub.h"
#include "support/ui_driver.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <functional>

using namespace ui_driver;

// Each private slot is run by QtTest as a test function, and a slot with a matching name ending in
// _data supplies its rows, one run per row, read back with QFETCH.
class ControlsTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls cleanup after each test function, so EndWaits runs even when a test stopped
    // early at a failed check.
    void cleanup() { EndWaits(); }
    void normalise_data();
    void normalise();
    void typedAndPasted_data();
    void typedAndPasted();
    void hyperlinkColours();
    void hyperlinkOpens_data();
    void hyperlinkOpens();
    void filterText();
    void dialogCancelKeepsName();
    void dialogConfirmsAndProposes();
    void saveAsksBeforeReplacing();
    void missingFolderRefused_data();
    void missingFolderRefused();
};

// Worked cases: "99999999999" is above 2147483647 and comes back as 2147483647; "0" and "-0" come
// back empty; reading stops at the first character that is not a digit, so "12-5" and "12.5" both
// give "12"; leading white space and a plus sign are passed over.
void ControlsTest::normalise_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("leading zeros") << "007" << "7";
    QTest::newRow("stops at minus") << "12-5" << "12";
    QTest::newRow("lone minus") << "-" << "";
    QTest::newRow("zero") << "0" << "";
    QTest::newRow("minus zero") << "-0" << "";
    QTest::newRow("negative kept") << "-3" << "-3";
    QTest::newRow("above int32") << "99999999999" << "2147483647";
    QTest::newRow("int32 max") << "2147483647" << "2147483647";
    QTest::newRow("int32 min") << "-2147483648" << "-2147483648";
    QTest::newRow("below int32") << "-2147483649" << "-2147483648";
    QTest::newRow("past int64") << "99999999999999999999999" << "2147483647";
    QTest::newRow("past int64 negative") << "-99999999999999999999999" << "-2147483648";
    QTest::newRow("white space and plus") << " \t+42x" << "42";
    QTest::newRow("letters") << "abc" << "";
    QTest::newRow("decimal") << "12.5" << "12";
    QTest::newRow("empty") << "" << "";
}

void ControlsTest::normalise()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // The text goes through std::string for NormaliseWholeNumber and comes back through
    // fromStdString, so the table's ASCII figures survive the round trip unchanged.
    QCOMPARE(QString::fromStdString(NormaliseWholeNumber(text.toStdString())), expected);
}

void ControlsTest::typedAndPasted_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("whileFocused");
    QTest::addColumn<QString>("afterFocusOut");
    QTest::newRow("point dropped") << "1.5" << "" << "15" << "15";
    QTest::newRow("letters dropped") << "ab c" << "" << "" << "";
    QTest::newRow("full-width digit dropped") << QStringLiteral(u"１2") << "" << "2" << "2";
    QTest::newRow("minus anywhere") << "12-5" << "" << "12-5" << "12";
    QTest::newRow("007") << "007" << "" << "007" << "7";
    QTest::newRow("lone minus") << "-" << "" << "-" << "";
    QTest::newRow("minus zero") << "-0" << "" << "-0" << "";
    QTest::newRow("too large") << "99999999999" << "" << "99999999999" << "2147483647";
    QTest::newRow("pasted letters") << "" << "abc" << "abc" << "";
    QTest::newRow("pasted decimal") << "" << "12.5" << "12.5" << "12";
    QTest::newRow("pasted below int32") << "" << "-99999999999" << "-99999999999" << "-2147483648";
}

// The box gets a plain window and a second widget to hand focus to, because the box only rewrites
// its text once focus leaves it.
void ControlsTest::typedAndPasted()
{
    QFETCH(QString, typed);
    QFETCH(QString, pasted);
    QFETCH(QString, whileFocused);
    QFETCH(QString, afterFocusOut);

    QWidget window;
    auto* box = new WholeNumberEdit(&window);
    auto* other = new QPushButton(QStringLiteral("next"), &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(box);
    layout->addWidget(other);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());

    // ASCII characters are typed as keys; any other character, such as the full-width digit, is
    // sent with Key_unknown and the character as its text.
    for (const QChar c : typed) {
        if (c.unicode() < 128)
            QTest::keyClick(box, c.toLatin1());
        else // a character no key of the test keyboard has, as a layout would deliver it
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // A paste through Ctrl+V, as the rows show, keeps text that typing would have dropped: "abc"
    // stays while focused and is only cleared on focus out.
    if (!pasted.isEmpty()) {
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    }
    // While focused, only dropped keys are missing: "1.5" reads "15" because the point is refused,
    // and a minus is kept wherever it is typed.
    QCOMPARE(box->text(), whileFocused);
    // Tab moves focus to the button; the text then matches the normalise table, e.g. "007" becomes
    // "7" and "-0" becomes empty.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY(other->hasFocus());
    QCOMPARE(box->text(), afterFocusOut);
}

// The link sits at (10,10) with size 72x24, so (40,20) is inside it and (150,80) is outside.
void ControlsTest::hyperlinkColours()
{
    QWidget window;
    window.resize(200, 100);
    auto* link = new HyperlinkBox(&window);
    link->setText(QStringLiteral(u"官方网站"));
    link->setGeometry(10, 10, 72, 24);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(link->TextColour(), HyperlinkBox::NormalColour);
    QTest::mouseMove(&window, QPoint(40, 20));
    QTRY_VERIFY(link->IsHovered());
    QCOMPARE(link->TextColour(), HyperlinkBox::HoverColour);
    // The box holds the mouse while hovered and lets it go once the pointer leaves.
    QCOMPARE(QWidget::mouseGrabber(), link);
    QTest::mouseMove(&window, QPoint(150, 80));
    QTRY_VERIFY(!link->IsHovered());
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QCOMPARE(link->TextColour(), HyperlinkBox::NormalColour);

    // Every pixel of the grabbed link is compared with NormalColour exactly; the loops stop at the
    // first match.
    const QImage shot = link->grab().toImage();
    bool blue = false;
    for (int y = 0; y < shot.height() && !blue; ++y)
        for (int x = 0; x < shot.width() && !blue; ++x)
            blue = shot.pixelColor(x, y) == HyperlinkBox::NormalColour;
    QVERIFY2(blue, "the caption is drawn in the link's colour");
}

// Each row names the stub programs put on PATH, whether the click leaves the link visited, and
// which stub's name the record should start with; "neither" puts no stub there, so nothing can
// open the address.
void ControlsTest::hyperlinkOpens_data()
{
    QTest::addColumn<QString>("stubs");
    QTest::addColumn<bool>("visited");
    QTest::addColumn<QString>("recorder");
    // The offscreen platform has no desktop services: ui.hyperlink_x11 runs this row under X.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QTest::newRow("desktop opener") << "xdg-open" << true << "xdg-open";
    QTest::newRow("browser fallback") << "x-www-browser" << true << "x-www-browser";
    QTest::newRow("neither") << "" << false << "";
}

void ControlsTest::hyperlinkOpens()
{
    QFETCH(QString, stubs);
    QFETCH(bool, visited);
    QFETCH(QString, recorder);

    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("opened"));
    // The stub's name and a space are handed to it with the record path, so the record is expected
    // to read that name, a space and the address.
    for (const QString& name : stubs.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        QVERIFY(opener_stub::Write(QDir(bin.path()), name, name + QLatin1Char(' '), record));
    const QByteArray oldPath = qgetenv("PATH");
    // PATH holds only the temporary folder, so only the stubs can be found; it is put back right
    // after the click, before any check can return from the test.
    qputenv("PATH", bin.path().toLocal8Bit());

    HyperlinkBox link;
    link.setText(QStringLiteral(u"官方网站"));
    link.SetAddress(QStringLiteral("https://zembrot.example/guide"));
    link.resize(72, 24);
    link.show();
    QVERIFY(QTest::qWaitForWindowExposed(&link));
    // A press and release at the same point inside the 72x24 box make one click.
    QTest::mousePress(&link, Qt::LeftButton, {}, QPoint(30, 10));
    QTest::mouseRelease(&link, Qt::LeftButton, {}, QPoint(30, 10));
    qputenv("PATH", oldPath);

    QCOMPARE(link.IsVisited(), visited);
    if (!recorder.isEmpty()) {
        QTRY_VERIFY(QFile::exists(record));
        QFile file(record);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).trimmed(), recorder + QStringLiteral(" https://zembrot.example/guide"));
    }
    // Moving the pointer away ends the hover, so the colour shown is the visited or normal one
    // rather than the hover colour.
    QTest::mouseMove(&link, QPoint(200, 200));
    QTRY_VERIFY(!link.IsHovered());
    QCOMPARE(link.TextColour(), visited ? HyperlinkBox::VisitedColour : HyperlinkBox::NormalColour);
}

// Worked cases: pairs of text and pattern split on '|' become "A (*.a)"; trailing spaces are
// trimmed; an empty field ends the list, so "A|*.a||B|*.b" gives only A; a null string gives no
// filters.
void ControlsTest::filterText()
{
    QCOMPARE(SongFileDialog::ParseFilter(SongFileDialog::FilterText), QStringList{QStringLiteral(u"mp3音乐文件 (*.mp3)")});
    QCOMPARE(SongFileDialog::ParseFilter(QStringLiteral("A|*.a|B|*.b  ")), (QStringList{"A (*.a)", "B (*.b)"}));
    QCOMPARE(SongFileDialog::ParseFilter(QStringLiteral("A|*.a||B|*.b")), QStringList{"A (*.a)"});
    QCOMPARE(SongFileDialog::ParseFilter(QString()), QStringList{});
}

void ControlsTest::dialogCancelKeepsName()
{
    QWidget owner;
    owner.show();
    SongFileDialog dialog(&owner);
    // The handler is registered before Show, because Show does not return until the modal dialog
    // has closed.
    WhenModalAppears([](QWidget* modal) {
        auto* fd = qobject_cast<QFileDialog*>(modal);
        QVERIFY(fd);
        QCOMPARE(fd->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(fd->nameFilters(), QStringList{QStringLiteral(u"mp3音乐文件 (*.mp3)")});
        QCOMPARE(fd->directory().absolutePath(), QDir(SongFileDialog::InitialFolder()).absolutePath());
        QVERIFY(fd->defaultSuffix().isEmpty());
        QVERIFY(fd->isModal());
        fd->reject();
    });
    QVERIFY(!dialog.Show());
    QVERIFY(dialog.GetFileName().empty());
}

void ControlsTest::dialogConfirmsAndProposes()
{
    QTemporaryDir dir;
    QWidget owner;
    owner.show();
    SongFileDialog dialog(&owner);
    // Open mode takes a name that does not exist, as typed: no extension is added.
    const QString typed = dir.filePath(QStringLiteral(u"没有 这首歌"));
    // The typed name has a space and no extension, and the file does not exist, yet open mode
    // returns it unchanged.
    WhenModalAppears([typed](QWidget* modal) { AcceptFileDialog(modal, typed); });
    QVERIFY(dialog.Show());
    QCOMPARE(QString::fromStdU16String(dialog.GetFileName()), typed);

    // The next dialog, in either mode, proposes that path in its folder; a cancel keeps it.
    dialog.SetMode(FileDialogMode::Save);
    // The proposed folder and name are copied out inside the handler, since the dialog is gone
    // once Show returns.
    QString proposedDir, proposedName;
    WhenModalAppears([&](QWidget* modal) {
        auto* fd = qobject_cast<QFileDialog*>(modal);
        QCOMPARE(fd->acceptMode(), QFileDialog::AcceptSave);
        proposedDir = fd->directory().absolutePath();
        // The proposed name is read from the dialog's name box, found by its object name.
        proposedName = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        fd->reject();
    });
    QVERIFY(!dialog.Show());
    QCOMPARE(proposedDir, dir.path());
    QCOMPARE(proposedName, QStringLiteral(u"没有 这首歌"));
    // After the cancel, the earlier name and the Save mode both remain.
    QCOMPARE(QString::fromStdU16String(dialog.GetFileName()), typed);
    QCOMPARE(dialog.Mode(), FileDialogMode::Save);
}

void ControlsTest::saveAsksBeforeReplacing()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("old.mp3"));
    // The temporary QFile creates an empty file and closes it at the end of the statement, so the
    // name now exists.
    QFile(existing).open(QIODevice::WriteOnly);
    QWidget owner;
    owner.show();
    SongFileDialog dialog(&owner);
    dialog.SetMode(FileDialogMode::Save);

    // "No" to the question keeps the dialog open; cancelling it then gives false.
    bool asked = false;
    // The replace question appears while the file dialog is still up, so its handler is registered
    // from inside the dialog's handler.
    WhenModalAppears([&](QWidget* modal) {
        AcceptFileDialog(modal, existing);
        WhenModalAppears([&, modal](QWidget* question) {
            asked = qobject_cast<QMessageBox*>(question) != nullptr;
            ClickMessageBox(question, QMessageBox::No);
            // With modal as the timer's context, the call is dropped if the dialog is destroyed
            // first; 50 ms gives the dialog time to react to the "No".
            QTimer::singleShot(50, modal, [modal] {
                QVERIFY(modal->isVisible());
                qobject_cast<QDialog*>(modal)->reject();
            });
        });
    });
    QVERIFY(!dialog.Show());
    QVERIFY(asked);
    // No name was chosen before this round, so the cancel leaves the name empty.
    QVERIFY(dialog.GetFileName().empty());

    // In the second round "Yes" accepts the replacement, and Show returns the existing path.
    WhenModalAppears([&](QWidget* modal) {
        AcceptFileDialog(modal, existing);
        WhenModalAppears([](QWidget* question) { ClickMessageBox(question, QMessageBox::Yes); });
    });
    QVERIFY(dialog.Show());
    QCOMPARE(QString::fromStdU16String(dialog.GetFileName()), existing);
}

void ControlsTest::missingFolderRefused_data()
{
    // The warning is the system dialog's own and speaks the session's language;
    // the program's own texts in the dialog stay Chinese in any session.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("message"); // %1: the folder that is not there
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    // The Chinese row expects the translated text, "确定" on the button and "另存为" as the title; the
    // English row expects Qt's own texts.
    QTest::newRow("Chinese session") << "zh_CN" << QStringLiteral(u"%1\n目录未找到。\n请检查指定的目录名是否正确。")
                                     << QStringLiteral(u"确定") << QStringLiteral(u"另存为");
    QTest::newRow("English session") << "en_US"
                                     << "%1\nDirectory not found.\nPlease verify the correct directory name was given."
                                     << "OK" << "Save As";
}

void ControlsTest::missingFolderRefused()
{
    QFETCH(QString, locale);
    QFETCH(QString, message);
    QFETCH(QString, button);
    QFETCH(QString, title);
    QTranslator translation;
    InstallSystemTranslation(translation, QLocale(locale)); // none for English: Qt's own texts are English

    QTemporaryDir dir;
    QWidget owner;
    owner.show();
    SongFileDialog dialog(&owner);
    dialog.SetMode(FileDialogMode::Save);
    // The warning's texts and the dialog's state are copied out of the handlers and compared only
    // after Show returns.
    QString filters, warningText, warningButton, warningTitle;
    bool stayedOpen = false;
    WhenModalAppears([&](QWidget* modal) {
        filters = qobject_cast<QFileDialog*>(modal)->nameFilters().join(u'|');
        // The folders under the temporary directory do not exist, so the save dialog must refuse
        // the name.
        AcceptFileDialog(modal, dir.filePath(QStringLiteral("no/such/folder/cut.mp3")));
        WhenModalAppears([&, modal](QWidget* warning) {
            auto* box = qobject_cast<QMessageBox*>(warning);
            QVERIFY(box);
            warningText = box->text();
            warningButton = box->button(QMessageBox::Ok)->text();
            warningTitle = box->windowTitle();
            ClickMessageBox(warning, QMessageBox::Ok);
            QTimer::singleShot(50, modal, [&, modal] {
                stayedOpen = modal->isVisible();
                qobject_cast<QDialog*>(modal)->reject();
            });
        });
    });
    QVERIFY(!dialog.Show());
    QVERIFY(stayedOpen);
    // %1 is filled with the missing folder, not the file, in the platform's native separators.
    QCOMPARE(warningText, message.arg(QDir::toNativeSeparators(dir.filePath(QStringLiteral("no/such/folder")))));
    // The '&' is stripped because a button text can carry a shortcut marker.
    QCOMPARE(warningButton.remove(u'&'), button);
    QCOMPARE(warningTitle, title);
    // The filter text stays Chinese whichever locale's translation was installed.
    QCOMPARE(filters, QStringLiteral(u"mp3音乐文件 (*.mp3)"));
}

// QTEST_MAIN creates the application object and runs every test slot in the order declared.
QTEST_MAIN(ControlsTest)
#include "tst_controls.moc"
