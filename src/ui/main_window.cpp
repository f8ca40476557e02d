#include "ui/main_window.h"

#include "ui/hyperlink_box.h"
#include "ui/message_box.h"
#include "ui/whole_number_edit.h"
#include "ui/window_system.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <variant>
#include <vector>

QString HomepageAddress(); // ui/homepage.cpp

namespace {

// Where a row's widget is kept: the member it fills (or none), and so its kind.
using ControlSlot = std::variant<QLabel**, QLineEdit**, WholeNumberEdit**, QPushButton**, QGroupBox**,
                                 HyperlinkBox**, QTimer**, std::monostate>;

struct ControlRow {
    const char16_t* name;
    ControlSlot slot;
    const char16_t* parent; // nullptr: the window itself
    int x, y, width, height;
    const char16_t* text;
};

constexpr QLabel** NoMember = nullptr;

QString QtText(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// Screen readers name the application by Qt's application name, which is the
// desktop's reverse-DNS id here; they say the program's own name instead.
class ProgramAccessible final : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? QStringLiteral("Zembrot") : QAccessibleApplication::text(t);
    }
};

// Qt gives a plain top-level widget the role of a client area, which screen
// readers hear as filler; the program's window is a frame, named by its caption.
// Qt owns what a factory returns.
QAccessibleInterface* MainWindowAccessible(const QString& className, QObject* object)
{
    if (object != nullptr && object == QCoreApplication::instance())
        return new ProgramAccessible;
    if (className == QLatin1String("MainWindow"))
        if (auto* window = qobject_cast<MainWindow*>(object))
            return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace

// The window as designed, one row a control, in stacking order: a row lies
// above the rows after it where they overlap. Group-box children are placed
// inside their group box. Components without a widget keep their row for the record.
void MainWindow::BuildControls()
{
    const ControlRow rows[] = {
        // name          member               parent      x    y    w    h   text
        {u"超级链接框1", &homepageLink_,      nullptr,   308, 176,  72,  24, u"官方网站"},
        {u"标签9",       NoMember,            nullptr,   200, 198, 175,  16, u"出品：Zembrot 项目"},
        {u"时钟1",       &positionTimer_,     nullptr,   384, 144,  26,  26, nullptr},
        {u"标签8",       NoMember,            u"分组框2", 304,  40,  32,  24, u"秒"},
        {u"编辑框3",     &endBox_,            u"分组框2", 254,  37,  48,  20, u""},
        {u"标签7",       NoMember,            u"分组框2", 168,  40,  88,  20, u"待剪切结束时间"},
        {u"标签6",       NoMember,            u"分组框2", 147,  40,  24,  20, u"秒"},
        {u"编辑框2",     &startBox_,          u"分组框2",  94,  37,  48,  20, u""},
        {u"标签5",       NoMember,            u"分组框2",   8,  38, 120,  20, u"待剪切起始时间"},
        {u"标签4",       &positionLabel_,     u"分组框2",   8,  16,  88,  20, u"当前:"},
        {u"媒体播放1",   std::monostate{},    nullptr,   384, 192,  26,  26, nullptr}, // playbackDevice_
        {u"按钮6",       &pauseButton_,       nullptr,    64, 144,  56,  24, u"暂停"},
        {u"按钮5",       &stopButton_,        nullptr,   120, 144,  56,  24, u"停止"},
        {u"按钮4",       &playPartButton_,    nullptr,   176, 144,  80,  24, u"播放选择部分"},
        {u"按钮3",       &playButton_,        nullptr,     8, 144,  56,  24, u"播放"},
        {u"按钮1",       &saveButton_,        nullptr,   256, 144, 112,  24, u"保存新的mp3文件"},
        {u"标签2",       NoMember,            nullptr,     8, 170, 280,  20, u"待剪切mp3文件歌曲时间为:0秒"},
        {u"标签1",       &totalTimeLabel_,    u"分组框2",   8,  57, 344,  20, u"歌曲总时间:0秒"},
        {u"分组框2",     static_cast<QGroupBox**>(nullptr), nullptr, 8, 48, 360, 80, u"请选择待剪切时间"},
        {u"按钮2",       &selectSongButton_,  u"分组框1", 280,  11,  72,  24, u"选择歌曲"},
        {u"编辑框1",     &songPathBox_,       u"分组框1",   8,  12, 264,  20, u""},
        {u"分组框1",     static_cast<QGroupBox**>(nullptr), nullptr, 8, 0, 360, 40, u""},
        {u"通用对话框1", std::monostate{},    nullptr,   328, 112,  26,  26, nullptr}, // songFileDialog_
    };

    // Every control starts as a child of the window; group-box children move in afterwards.
    std::vector<std::pair<const ControlRow*, QWidget*>> created;
    for (const ControlRow& row : rows) {
        const QString name = QString::fromUtf16(row.name);
        const QString text = row.text ? QString::fromUtf16(row.text) : QString();
        QWidget* widget = std::visit(
            [&](auto slot) -> QWidget* {
                using Slot = decltype(slot);
                if constexpr (std::is_same_v<Slot, std::monostate>) {
                    return nullptr;
                } else if constexpr (std::is_same_v<Slot, QTimer**>) {
                    *slot = new QTimer(this);
                    (*slot)->setObjectName(name);
                    return nullptr;
                } else {
                    using Widget = std::remove_pointer_t<std::remove_pointer_t<Slot>>;
                    auto* w = new Widget(this);
                    if constexpr (std::is_same_v<Widget, QGroupBox>)
                        w->setTitle(text);
                    else
                        w->setText(text);
                    if (slot)
                        *slot = w;
                    return w;
                }
            },
            row.slot);
        if (widget) {
            widget->setObjectName(name);
            created.emplace_back(&row, widget);
        }
    }
    for (auto& [row, widget] : created) {
        if (row->parent) {
            auto* group = findChild<QGroupBox*>(QString::fromUtf16(row->parent), Qt::FindDirectChildrenOnly);
            widget->setParent(group);
        }
        widget->setGeometry(row->x, row->y, row->width, row->height);
    }
    // Stacking: lowering each in turn leaves the first row on top.
    for (auto& [row, widget] : created)
        widget->lower();
    for (auto& [row, widget] : created)
        widget->show();
}

MainWindow::MainWindow(SongCut& cutBuffer, EndProgramAction endProgram)
    : MainWindow(cutBuffer, std::move(endProgram), &PlaybackDevice::Clock::now, nullptr)
{
}

MainWindow::MainWindow(SongCut& cutBuffer, EndProgramAction endProgram, PlaybackDevice::ClockSource now,
                       std::unique_ptr<AudioOutputs> outputs)
    : playbackDevice_(std::move(now), std::move(outputs)),
      songHandlers_(*this, playbackDevice_, std::move(endProgram)),
      saveCutHandler_(*this, playbackDevice_, cutBuffer)
{
    // Before anything asks for the window's interface: the first one made is kept.
    QAccessible::installFactory(&MainWindowAccessible);
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Zembrot"));
    setWindowIcon(ProgramIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    // The button-face colour behind everything; labels fill their whole rectangle with it.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    face.setColor(QPalette::WindowText, Qt::black);
    setPalette(face);
    setAutoFillBackground(true);

    QFont guiFont = QGuiApplication::font();
    guiFont.setPixelSize(12);
    setFont(guiFont);

    BuildControls();

    for (QLabel* label : findChildren<QLabel*>()) {
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(false);
        label->setAutoFillBackground(true);
        label->setTextFormat(Qt::PlainText);
    }
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
        button->installEventFilter(this);
    }
    songPathBox_->setReadOnly(true);
    homepageLink_->SetAddress(HomepageAddress());

    setTabOrder(songPathBox_, selectSongButton_);
    setTabOrder(selectSongButton_, saveButton_);
    setTabOrder(saveButton_, playButton_);
    setTabOrder(playButton_, playPartButton_);
    setTabOrder(playPartButton_, stopButton_);
    setTabOrder(stopButton_, pauseButton_);
    setTabOrder(pauseButton_, startBox_);
    setTabOrder(startBox_, endBox_);
    songPathBox_->setFocus();
    DescribeForAssistiveTechnology();

    WireEvents();
    positionTimer_->start(PositionTimerPeriodMs);

    FitOuterFrame();
}

MainWindow::~MainWindow() = default;

void MainWindow::WireEvents()
{
    // Every button and its handler; 按钮4 has none: it does nothing.
    const std::pair<QPushButton*, std::function<void()>> buttons[] = {
        {selectSongButton_, [this] { songHandlers_.OnSelectSongClick(); }},
        {saveButton_, [this] { saveCutHandler_.OnSaveCutClick(); }},
        {playButton_, [this] { songHandlers_.OnPlayClick(); }},
        {stopButton_, [this] { songHandlers_.OnStopClick(); }},
        {pauseButton_, [this] { songHandlers_.OnPauseClick(); }},
    };
    for (const auto& [button, handler] : buttons)
        WireButton(button, handler);
    // Each tick first lets the device look after its output (a lost one
    // noticed, a new one tried), then shows the position. No user's handler:
    // it runs on inside a handler's dialog or long work.
    connect(positionTimer_, &QTimer::timeout, this, [this] {
        playbackDevice_.CheckOutput();
        songHandlers_.OnPositionTimer();
    });
}

void MainWindow::WireButton(QPushButton* button, std::function<void()> handler)
{
    connect(button, &QPushButton::clicked, this, [this, handler = std::move(handler)] { RunHandler(handler); });
}

void MainWindow::RunHandler(const std::function<void()>& handler)
{
    if (handlerRunning_)
        return; // another handler has not returned: it waits in a dialog or for long work
    const QScopedValueRollback running(handlerRunning_, true);
    handler();
}

std::u16string MainWindow::SongPathText() const
{
    return songPathBox_->text().toStdU16String();
}

void MainWindow::SetSongPathText(std::u16string_view text)
{
    songPathBox_->setText(QtText(text));
    songPathBox_->setCursorPosition(0);
}

void MainWindow::SetTotalTimeText(std::u16string_view text)
{
    totalTimeLabel_->setText(QtText(text));
}

void MainWindow::SetPositionText(std::u16string_view text)
{
    positionLabel_->setText(QtText(text));
}

std::u16string MainWindow::StartText() const
{
    return startBox_->text().toStdU16String();
}

std::u16string MainWindow::EndText() const
{
    return endBox_->text().toStdU16String();
}

void MainWindow::ShowMessage(const Message& message)
{
    const QMessageBox::Icon icon = message.icon == MessageIcon::Information ? QMessageBox::Information
                                   : message.icon == MessageIcon::Warning   ? QMessageBox::Warning
                                                                            : QMessageBox::NoIcon;
    ::ShowMessage(QtText(message.text), QtText(message.title), icon);
}

void MainWindow::DescribeForAssistiveTechnology()
{
    // Buttons, labels and group boxes speak their captions; the link box has its own interface.
    songPathBox_->setAccessibleName(QStringLiteral(u"歌曲路径"));
    // Each time box is named by the caption before it (the label's buddy, so screen
    // readers also see the label as its label) and described by the unit after it.
    const std::pair<WholeNumberEdit*, std::pair<const char16_t*, const char16_t*>> timeBoxes[] = {
        {startBox_, {u"标签5", u"标签6"}},
        {endBox_, {u"标签7", u"标签8"}},
    };
    for (const auto& [box, labels] : timeBoxes) {
        findChild<QLabel*>(QString::fromUtf16(labels.first))->setBuddy(box);
        box->setAccessibleDescription(findChild<QLabel*>(QString::fromUtf16(labels.second))->text());
    }
}

bool MainWindow::CreateAndShow(std::unique_ptr<MainWindow>& window, SongCut& cutBuffer,
                               EndProgramAction endProgram)
{
    try {
        window = std::make_unique<MainWindow>(cutBuffer, std::move(endProgram));
    } catch (const std::bad_alloc&) {
        return false;
    }
    window->show();
    return true;
}

void MainWindow::FitOuterFrame()
{
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame == appliedFrame_)
        return;
    appliedFrame_ = frame;
    setFixedSize(OuterWidth - frame.left() - frame.right(), OuterHeight - frame.top() - frame.bottom());
    // Centred on the screen where it appears, until its first frame: a frame
    // that changes later (a screen of another scale) must not move it back.
    if (centred_ || !windowHandle())
        return;
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - OuterWidth) / 2, area.y() + (area.height() - OuterHeight) / 2);
    }
    centred_ = !frame.isNull();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FitOuterFrame();
    // The file dialog is built a moment after the window shows, before anyone
    // can click: the first choice then does not wait for it.
    if (!dialogPrepared_) {
        dialogPrepared_ = true;
        QTimer::singleShot(DialogPrepareDelay, this, [this] { songFileDialog_.Prepare(); });
    }
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The window manager reports its frame only once it has framed the window.
    FitOuterFrame();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (enter && mods == Qt::NoModifier) {
            // Held down, the key clicks once, as Space does.
            if (!key->isAutoRepeat())
                static_cast<QPushButton*>(watched)->animateClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    constexpr Qt::KeyboardModifiers held = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier;
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & held)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // While a handler waits (in a dialog or long work), the window does not close.
    if (handlerRunning_) {
        event->ignore();
        return;
    }
    // Nothing refuses the close: what goes with the window starts at once,
    // while every control still exists.
    if (!destroying_) {
        destroying_ = true;
        songHandlers_.OnMainWindowDestroying();
        positionTimer_->stop();
    }
    event->accept();
}
