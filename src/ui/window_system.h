#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>

// What the window takes from the system it runs on, where the platforms
// differ. Each platform answers in a file of its own: window_system_posix.cpp
// and window_system_windows.cpp; the worker thread's place behind the
// window's, which Linux alone sets per thread, in window_system_linux.cpp,
// with nothing done in window_system_not_linux.cpp.

// The program's icon in the sizes the window's frame and task bar take.
[[nodiscard]] QIcon ProgramIcon();

// The program's own folder for songs, where the system has one; empty otherwise.
[[nodiscard]] QString OwnSongFolder();

// Opens url in the system's web browser, for when the desktop could not;
// false when there is none to start.
[[nodiscard]] bool OpenInBrowser(const QUrl& url);

// Puts the calling thread behind the window's for the processor, so that on a
// busy machine its work waits a little longer and the window not at all for
// it, and names it where threads are seen by name from outside.
void PutThisThreadBehindTheWindow();
