/*
 * POSIX answers: the SVG icon from resources, no song folder, and a detached x-www-browser.
 */
#include "ui/window_system.h"

#include <QProcess>

// window_system.h on POSIX systems.

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/zembrot.svg"));
}

QString OwnSongFolder()
{
    return {};
}

bool OpenInBrowser(const QUrl& url)
{
    return QProcess::startDetached(QStringLiteral("x-www-browser"), {url.toString()});
}
