// The window as a user meets it: every control where it belongs, the keyboard,
// and closing.
#include "cut/song_cut.h"
#include "support/qt_main.h"
#include "support/test_audio.h"
#include "support/ui_driver.h"
#include "ui/hyperlink_box.h"
#include "ui/main_window.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

// Qt Test runs init before each slot and cleanup after it, so every case meets a freshly shown
// window. cutBuffer_ and clock_ are declared before window_, so at destruction the window goes
// first and both still exist while it is torn down.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void controlTable_data();
    void controlTable();
    void stackingOrder();
    void windowSettings();
    void startState();
    void tabOrder();
    void escape_data();
    void escape();
    void centredOnTheScreenItFirstAppearsOn();
    void keepsItsPlaceOnAnotherScale();

private:
    SongCut cutBuffer_;
    TestClock clock_;
    std::unique_ptr<MainWindow> window_;
    // findChild searches all descendants, not only direct children, so a control inside either
    // group box is found by its object name alone; it returns null when no widget has that name.
    QWidget* control(const char16_t* name) const
    {
        return window_->findChild<QWidget*>(QString::fromUtf16(name));
    }
};

void MainWindowTest::init()
{
    // Waiting until the window is active matters: the focus, Tab and Escape cases below depend on
    // keyboard input reaching this window.
    window_ = std::make_unique<MainWindow>(cutBuffer_, ui_driver::EndNotExpected, clock_.Source(),
                                           std::make_unique<TestAudio>());
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void MainWindowTest::cleanup()
{
    // Destroying the window here means no window or focus state carries from one case into the
    // next.
    window_.reset();
}

void MainWindowTest::controlTable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("takesFocus");

    // tab records whether the control takes keyboard focus at all. The row's name becomes its data
    // tag, and controlTable reads the object name back from that tag, so each name must appear
    // only once.
    struct Row { const char16_t* name; const char* kind; const char16_t* parent; QRect place; const char16_t* text; bool tab; };
    const Row rows[] = {
        {u"超级链接框1", "HyperlinkBox", u"MainWindow", {308, 176, 72, 24}, u"官方网站", false},
        {u"标签9", "QLabel", u"MainWindow", {200, 198, 175, 16}, u"出品：Zembrot 项目", false},
        {u"标签8", "QLabel", u"分组框2", {304, 40, 32, 24}, u"秒", false},
        {u"编辑框3", "WholeNumberEdit", u"分组框2", {254, 37, 48, 20}, u"", true},
        {u"标签7", "QLabel", u"分组框2", {168, 40, 88, 20}, u"待剪切结束时间", false},
        {u"标签6", "QLabel", u"分组框2", {147, 40, 24, 20}, u"秒", false},
        {u"编辑框2", "WholeNumberEdit", u"分组框2", {94, 37, 48, 20}, u"", true},
        {u"标签5", "QLabel", u"分组框2", {8, 38, 120, 20}, u"待剪切起始时间", false},
        {u"标签4", "QLabel", u"分组框2", {8, 16, 88, 20}, u"当前:", false},
        {u"按钮6", "QPushButton", u"MainWindow", {64, 144, 56, 24}, u"暂停", true},
        {u"按钮5", "QPushButton", u"MainWindow", {120, 144, 56, 24}, u"停止", true},
        {u"按钮4", "QPushButton", u"MainWindow", {176, 144, 80, 24}, u"播放选择部分", true},
        {u"按钮3", "QPushButton", u"MainWindow", {8, 144, 56, 24}, u"播放", true},
        {u"按钮1", "QPushButton", u"MainWindow", {256, 144, 112, 24}, u"保存新的mp3文件", true},
        {u"标签2", "QLabel", u"MainWindow", {8, 170, 280, 20}, u"待剪切mp3文件歌曲时间为:0秒", false},
        {u"标签1", "QLabel", u"分组框2", {8, 57, 344, 20}, u"歌曲总时间:0秒", false},
        {u"分组框2", "QGroupBox", u"MainWindow", {8, 48, 360, 80}, u"请选择待剪切时间", false},
        {u"按钮2", "QPushButton", u"分组框1", {280, 11, 72, 24}, u"选择歌曲", true},
        {u"编辑框1", "QLineEdit", u"分组框1", {8, 12, 264, 20}, u"", true},
        {u"分组框1", "QGroupBox", u"MainWindow", {8, 0, 360, 40}, u"", false},
    };
    // The tag goes in as UTF-8 and comes back out through fromUtf8 in controlTable, so names in
    // any script survive the round trip.
    for (const Row& r : rows)
        QTest::newRow(QString::fromUtf16(r.name).toUtf8().constData())
            << QString::fromLatin1(r.kind) << QString::fromUtf16(r.parent) << r.place << QString::fromUtf16(r.text) << r.tab;
}

void MainWindowTest::controlTable()
{
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(bool, takesFocus);

    // The control under test is named only by the current data tag; no column holds the name.
    const QString name = QString::fromUtf8(QTest::currentDataTag());
    QWidget* w = window_->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    // metaObject gives the most derived class, so the comparison is exact: a subclass of QLabel
    // would not pass as "QLabel".
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    // Only the direct parent is checked. This matters because geometry() is relative to that
    // parent: 编辑框2's {94, 37} is measured inside 分组框2, not inside the window.
    QCOMPARE(w->parentWidget()->objectName(), parent);
    QCOMPARE(w->geometry(), place);
    QVERIFY(w->isVisible());
    QVERIFY(w->isEnabled());
    // Only NoFocus against any other policy is told apart; ClickFocus and StrongFocus both count
    // as taking focus.
    QCOMPARE(w->focusPolicy() != Qt::NoFocus, takesFocus);

    // The first branch whose qobject_cast succeeds is the one that checks a widget, and a cast
    // succeeds for subclasses too.
    if (auto* label = qobject_cast<QLabel*>(w)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        QVERIFY(!label->wordWrap());
        // Every caption fits its rectangle as drawn.
        QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= place.width(), qPrintable(text));
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
        QCOMPARE(button->text(), text);
        QVERIFY(!button->isDefault() && !button->autoDefault());
        // Leaves 4 pixels beside the caption: for 按钮1, 112 wide, the caption may advance at most
        // 108.
        QVERIFY2(button->fontMetrics().horizontalAdvance(text) <= place.width() - 4, qPrintable(text));
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        QCOMPARE(edit->text(), text);
        // Only 编辑框1 may be read-only; every other widget reaching this branch must be editable.
        QCOMPARE(edit->isReadOnly(), name == QStringLiteral(u"编辑框1"));
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        QCOMPARE(group->title(), text);
    } else if (auto* link = qobject_cast<HyperlinkBox*>(w)) {
        QCOMPARE(link->text(), text);
        // Only that some address is set is checked, not its value.
        QVERIFY(!link->Address().isEmpty());
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    }
}

void MainWindowTest::stackingOrder()
{
    // Among siblings, the one listed earlier lies above: later in children().
    const std::pair<const char16_t*, const char16_t*> aboveBelow[] = {
        {u"编辑框2", u"标签5"}, {u"编辑框3", u"标签7"}, {u"标签7", u"标签6"},
        {u"超级链接框1", u"标签9"}, {u"标签9", u"按钮6"}, {u"按钮1", u"分组框2"}, {u"分组框2", u"分组框1"},
        {u"按钮2", u"编辑框1"}, {u"标签4", u"标签1"},
    };
    // Qt paints children in the order of children(), so a later sibling is drawn over an earlier
    // one.
    for (auto [above, below] : aboveBelow) {
        QWidget* a = control(above);
        QWidget* b = control(below);
        // The order is only meaningful between siblings, so both controls of each pair must share
        // one parent.
        QCOMPARE(a->parent(), b->parent());
        const QObjectList& siblings = a->parent()->children();
        QVERIFY2(siblings.indexOf(a) > siblings.indexOf(b),
                 qPrintable(QString::fromUtf16(above) + QLatin1String(" over ") + QString::fromUtf16(below)));
    }
    // Where 编辑框2 overlaps 标签5, the box is what is drawn.
    QWidget* group = control(u"分组框2");
    // Both widgets contain (100, 45) in 分组框2's coordinates. 编辑框2 spans x 94–141 and y 37–56, and
    // 标签5 spans x 8–127 and y 38–57. childAt returns the topmost of them.
    QCOMPARE(group->childAt(QPoint(100, 45)), control(u"编辑框2"));
}

void MainWindowTest::windowSettings()
{
    QCOMPARE(window_->windowTitle(), QStringLiteral("Zembrot"));
    // frameGeometry includes the title bar and borders, so 380×243 is the outer size.
    QCOMPARE(window_->frameGeometry().size(), QSize(380, 243));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(window_->minimumSize(), window_->maximumSize());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // On a 1920×1080 primary screen this is ((1920−380)/2, (1080−243)/2) = (770, 418), with
    // integer division dropping the half.
    QCOMPARE(window_->frameGeometry().topLeft(),
             QPoint((screen.width() - 380) / 2, (screen.height() - 243) / 2));
    const Qt::WindowFlags flags = window_->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowStaysOnTopHint));
    QVERIFY(!window_->windowIcon().isNull());
    // pixelSize is −1 for a font set in points, so this also proves the size was given in pixels.
    QCOMPARE(window_->font().pixelSize(), 12);

    auto* timer = window_->findChild<QTimer*>(QStringLiteral(u"时钟1"));
    QVERIFY(timer);
    // The timer is already running before any user action, ticking once a second.
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1000);
}

void MainWindowTest::startState()
{
    // The same widget is order[0] in tabOrder, which relies on starting here.
    QCOMPARE(QApplication::focusWidget(), control(u"编辑框1"));
    QCOMPARE(window_->FileDialogComponent().Mode(), FileDialogMode::Open);
    QVERIFY(window_->FileDialogComponent().GetFileName().empty());
    QCOMPARE(window_->Device().GetState(), PlaybackState::Unavailable);
}

void MainWindowTest::tabOrder()
{
    const char16_t* order[] = {u"编辑框1", u"按钮2", u"按钮1", u"按钮3", u"按钮4",
                               u"按钮5", u"按钮6", u"编辑框2", u"编辑框3"};
    const int n = int(std::size(order));
    // i runs to n so that the last Tab wraps: with n = 9, i = 9 gives order[0] again, and the walk
    // must close the loop.
    for (int i = 1; i <= n; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), control(order[i % n]));
    }
    // Focus starts back at order[0], so the first Backtab reaches order[n−1] and the last one
    // returns to order[0].
    for (int i = n - 1; i >= 0; --i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), control(order[i]));
    }
}

void MainWindowTest::escape_data()
{
    QTest::addColumn<QString>("focus");
    // The modifiers travel as an int and are turned back into Qt::KeyboardModifiers when the key
    // is sent.
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("closes");
    // Escape without modifiers closes the window whatever has focus; the last three rows show that
    // Shift, Ctrl or Alt keeps it open.
    QTest::newRow("plain, path box") << QStringLiteral(u"编辑框1") << int(Qt::NoModifier) << true;
    QTest::newRow("plain, time box") << QStringLiteral(u"编辑框2") << int(Qt::NoModifier) << true;
    QTest::newRow("plain, button") << QStringLiteral(u"按钮4") << int(Qt::NoModifier) << true;
    QTest::newRow("shift") << QStringLiteral(u"编辑框1") << int(Qt::ShiftModifier) << false;
    QTest::newRow("ctrl") << QStringLiteral(u"按钮1") << int(Qt::ControlModifier) << false;
    QTest::newRow("alt") << QStringLiteral(u"按钮1") << int(Qt::AltModifier) << false;
}

void MainWindowTest::escape()
{
    QFETCH(QString, focus);
    QFETCH(int, modifiers);
    QFETCH(bool, closes);
    QWidget* target = window_->findChild<QWidget*>(focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Escape, Qt::KeyboardModifiers(modifiers));
    // A closed window is one that is no longer visible; cleanup still destroys the object.
    QCOMPARE(window_->isVisible(), !closes);
}

// Two screens side by side, the second at twice the scale: ctest runs these
// with that configuration of the offscreen platform (two_screens.json).
static QScreen* SecondScreen()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    // With one screen this gives null, and both two-screen cases skip.
    return screens.size() >= 2 ? screens.at(1) : nullptr;
}

static QPoint CentredOn(const QScreen* screen)
{
    const QRect area = screen->geometry();
    // This is the centring of windowSettings shifted by the screen's origin: a 1920×1080 screen at
    // (1920, 0) gives (1920 + 770, 0 + 418) = (2690, 418).
    return {area.x() + (area.width() - 380) / 2, area.y() + (area.height() - 243) / 2};
}

void MainWindowTest::centredOnTheScreenItFirstAppearsOn()
{
    QScreen* second = SecondScreen();
    if (!second)
        ZEMBROT_QSKIP("needs two screens: ctest runs it as ui.main_window_two_screens");
    // Replacing window_ destroys the one init showed on the primary screen; the new one is not
    // shown yet, so its first appearance can be on the second screen.
    window_ = std::make_unique<MainWindow>(cutBuffer_, ui_driver::EndNotExpected);
    // Where a window manager might first put it: anywhere on the second screen.
    window_->move(second->geometry().topLeft() + QPoint(10, 10));
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // The checks come in order: the window must have stayed on the screen it was moved to, keep
    // its outer size there, and be centred on that screen, not on the primary.
    QCOMPARE(window_->screen(), second);
    QCOMPARE(window_->frameGeometry().size(), QSize(380, 243));
    QCOMPARE(window_->frameGeometry().topLeft(), CentredOn(second));
}

// Its frame is measured anew on a screen of another scale: the outer size is
// kept, and the window stays where it was put.
void MainWindowTest::keepsItsPlaceOnAnotherScale()
{
    QScreen* second = SecondScreen();
    if (!second)
        ZEMBROT_QSKIP("needs two screens: ctest runs it as ui.main_window_two_screens");
    // init showed the window before this, so it starts out on the primary screen.
    QCOMPARE(window_->screen(), QGuiApplication::primaryScreen());
    QWindow* handle = window_->windowHandle();
    // The primary screen's margins are kept so the change at the doubled scale can be seen.
    const QMargins before = handle->frameMargins();
    // As a window manager moves it: the client area's place, the screen with it.
    const QPoint place = second->geometry().topLeft() + QPoint(40, 30);
    // QWindow::setGeometry places the client area, not the frame, which is why the last check
    // compares geometry() rather than frameGeometry().
    handle->setGeometry(QRect(place, handle->size()));
    // The screen change arrives through events, so QTRY_COMPARE keeps retrying until it is seen.
    QTRY_COMPARE(window_->screen(), second);
    QVERIFY(handle->frameMargins() != before);
    // Lets the widget handle the pending geometry and screen events before its sizes are read.
    QCoreApplication::processEvents();
    QCOMPARE(window_->frameGeometry().size(), QSize(380, 243));
    QCOMPARE(window_->geometry().topLeft(), place);
}

// The two-screen cases run on their own, with two screens (ui.main_window_two_screens).
ZEMBROT_QTEST_MAIN(MainWindowTest, "centredOnTheScreenItFirstAppearsOn", "keepsItsPlaceOnAnotherScale")
#include "tst_main_window.moc"
