#include "ui/window_system.h"

#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStringList>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// window_system.h on Windows.

// Drawn at build time: no SVG renderer goes with the Windows build.
QIcon ProgramIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/zembrot-%1.png").arg(size), QSize(size, size));
    return icon;
}

// The program's own folder for songs, where the drive has it.
QString OwnSongFolder()
{
    const QString own = QStringLiteral(u"D:\\声音\\");
    return QFileInfo(own).isDir() ? own : QString();
}

// The browser registered for web pages: the open command of the http scheme.
bool OpenInBrowser(const QUrl& url)
{
    const QSettings http(QStringLiteral("HKEY_CLASSES_ROOT\\http\\shell\\open\\command"), QSettings::NativeFormat);
    QStringList command = QProcess::splitCommand(http.value(QStringLiteral("Default")).toString());
    if (command.isEmpty())
        return false;
    const QString program = command.takeFirst();
    bool placed = false;
    for (QString& argument : command)
        if (argument.contains(QLatin1String("%1"))) {
            argument.replace(QLatin1String("%1"), url.toString());
            placed = true;
        }
    if (!placed)
        command << url.toString();
    return QProcess::startDetached(program, command);
}

void PutThisThreadBehindTheWindow()
{
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}
