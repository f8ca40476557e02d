#pragma once

// Driving modal dialogs and message boxes for real, as a user would answer them.

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <utility>

namespace ui_driver {

// How long a test waits for a dialog before it gives up: far more than any
// dialog takes here, even under the sanitizers, and well inside CTest's timeout.
constexpr int kModalDeadlineMs = 30000;

// Closes every modal window that is up, so that a handler waiting in one
// returns and the test goes on to fail instead of hanging.
inline void CloseModals()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isModal())
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else
            widget->close();
    }
}

namespace detail {
// The waits of the running test; EndWaits ends them with it.
inline QList<QPointer<QTimer>>& PendingWaits()
{
    static QList<QPointer<QTimer>> waits;
    return waits;
}

// What WhenModalAppears and WhenProgressAppears share; progress: whether the
// modal waited for is long work's progress dialog, or anything but one.
inline void WhenModal(std::function<void(QWidget*)> action, const QString& what, int deadlineMs, bool progress)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QPointer<QWidget> current = QApplication::activeModalWidget();
    QElapsedTimer waited;
    waited.start();
    QObject::connect(poll, &QTimer::timeout, [poll, current, waited, what, deadlineMs, progress, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool isProgress = qobject_cast<QProgressDialog*>(modal) != nullptr;
        if (modal && modal->isVisible() && modal != current && isProgress == progress) {
            poll->stop();
            poll->deleteLater();
            action(modal);
            if (QTest::currentTestFailed())
                QTimer::singleShot(0, &CloseModals);
        } else if (waited.elapsed() > deadlineMs) {
            poll->stop();
            poll->deleteLater();
            QTest::qFail(qPrintable(QStringLiteral("%1 did not come within %2 s").arg(what).arg(deadlineMs / 1000)),
                         __FILE__, __LINE__);
            CloseModals();
        }
    });
    detail::PendingWaits().append(poll);
    poll->start();
}
} // namespace detail

// Runs action on the next modal dialog to appear (not the one up now), once it
// is up. Long work's progress dialog, which shows only when the work lasts
// (as it may on a loaded machine), is passed over. When none comes within the
// deadline, the test fails naming what did not come, and whatever modal window
// is up is closed. An action that fails the test closes what it left up as well.
inline void WhenModalAppears(std::function<void(QWidget*)> action, const QString& what = QStringLiteral("a dialog"),
                             int deadlineMs = kModalDeadlineMs)
{
    detail::WhenModal(std::move(action), what, deadlineMs, false);
}

// The same for long work's progress dialog alone.
inline void WhenProgressAppears(std::function<void(QWidget*)> action, const QString& what, int deadlineMs = kModalDeadlineMs)
{
    detail::WhenModal(std::move(action), what, deadlineMs, true);
}

// For a test's cleanup: a wait still pending is a dialog that never came. It
// fails the test that set it and ends with it, so that it never fires in a
// later test.
inline void EndWaits()
{
    const QList<QPointer<QTimer>> waits = std::exchange(detail::PendingWaits(), {});
    for (const QPointer<QTimer>& poll : waits) {
        if (poll && poll->isActive())
            QTest::qFail("a dialog the test waited for never came", __FILE__, __LINE__);
        delete poll.data();
    }
}

inline void AcceptFileDialog(QWidget* modal, const QString& name)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(nameBox);
    // What a user's typing leaves: the name in the box and nothing else picked in the list.
    dialog->selectFile(name);
    nameBox->setText(name);
    // Qt's dialog settles the typed name on its next turn of the loop.
    QTimer::singleShot(0, dialog, [dialog] { QMetaObject::invokeMethod(dialog, "accept"); });
}

inline void ClickMessageBox(QWidget* modal, QMessageBox::StandardButton which)
{
    auto* box = qobject_cast<QMessageBox*>(modal);
    QVERIFY(box);
    box->button(which)->click();
}

// What a message box said before it was dismissed with OK.
struct SeenBox {
    bool shown = false;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool ownerless = false;
};

inline void AnswerNextBox(SeenBox& seen)
{
    WhenModalAppears([&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        QVERIFY2(box->button(QMessageBox::Ok), qPrintable(box->text()));
        seen = {true, box->text(), box->windowTitle(), box->icon(), box->parentWidget() == nullptr};
        box->button(QMessageBox::Ok)->click();
    }, QStringLiteral("a message box"));
}

// The end action of a window under test where no song fails to open: the
// program would end here, so the test fails.
inline void EndNotExpected(int code)
{
    QFAIL(qPrintable(QStringLiteral("the program would end with %1").arg(code)));
}

} // namespace ui_driver
