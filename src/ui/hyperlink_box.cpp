/*
 * Gives HyperlinkBox its drawing, hover tracking, clicks and screen-reader interface. Painting
 * takes its colour from hovered_ first, then visited_, and draws the caption, or the address when
 * the caption is empty. Hover is set on enter, on leave and on every mouse move. A left click and
 * a screen reader's press both go through Activate, which opens the address and sets visited_ from
 * whether that worked. The accessible interface comes from a factory that the constructor
 * installs, matched by class name.
 */
#include "ui/hyperlink_box.h"

#include "ui/window_system.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

class AccessibleHyperlinkBox : public QAccessibleWidget {
public:
    explicit AccessibleHyperlinkBox(HyperlinkBox* box) : QAccessibleWidget(box, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        // The factory builds this interface only for a HyperlinkBox, so the widget is always one.
        const auto* box = static_cast<const HyperlinkBox*>(widget());
        switch (t) {
        case QAccessible::Name:
            // What is drawn: the caption, or the address when there is none.
            return box->text().isEmpty() ? box->Address() : box->text();
        case QAccessible::Description:
            return box->Address();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        // Traversed mirrors visited_, so a link whose last activation failed reads as not
        // traversed.
        s.traversed = static_cast<const HyperlinkBox*>(widget())->IsVisited();
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction())
            static_cast<HyperlinkBox*>(widget())->Activate();
    }
};

QAccessibleInterface* HyperlinkBoxAccessible(const QString& className, QObject* object)
{
    // Qt asks each installed factory for every object; returning nullptr leaves other classes to
    // the next factory.
    if (className == QLatin1String("HyperlinkBox"))
        if (auto* box = qobject_cast<HyperlinkBox*>(object))
            return new AccessibleHyperlinkBox(box);
    return nullptr;
}

} // namespace

HyperlinkBox::HyperlinkBox(QWidget* parent) : QWidget(parent)
{
    QAccessible::installFactory(&HyperlinkBoxAccessible); // once: a factory already there is kept
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

void HyperlinkBox::setText(const QString& caption)
{
    caption_ = caption;
    update();
}

QColor HyperlinkBox::TextColour() const
{
    if (hovered_)
        return HoverColour;
    return visited_ ? VisitedColour : NormalColour;
}

void HyperlinkBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(TextColour());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, caption_.isEmpty() ? address_ : caption_);
}

void HyperlinkBox::enterEvent(QEnterEvent*)
{
    SetHovered(true);
}

void HyperlinkBox::leaveEvent(QEvent*)
{
    SetHovered(false);
}

void HyperlinkBox::mouseMoveEvent(QMouseEvent* event)
{
    // While hovered the box holds the mouse, so it sees the move that leaves it
    // even when the pointer jumps straight out of the window.
    SetHovered(rect().contains(event->position().toPoint()));
}

void HyperlinkBox::SetHovered(bool hovered)
{
    // The early return keeps grabMouse and releaseMouse paired: a second grab, or a release
    // without a grab, never comes from here.
    if (hovered == hovered_)
        return;
    hovered_ = hovered;
    if (hovered_)
        grabMouse();
    else
        releaseMouse();
    update();
}

void HyperlinkBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    Activate();
}

void HyperlinkBox::Activate()
{
    // A failed open clears visited_, even when an earlier click had set it.
    visited_ = OpenAddress();
    update();
}

bool HyperlinkBox::OpenAddress() const
{
    const QUrl url = QUrl::fromUserInput(address_);
    if (QDesktopServices::openUrl(url))
        return true;
    // Reached only when the desktop refused the URL; its result becomes the visited state.
    return OpenInBrowser(url);
}
