#pragma once

#include "cut/song_cut.h"

#include <QString>

#include <memory>

// The program's one global buffer: the latest cut. Empty at start; replaced by
// every save click past the time check; released once, by ReleaseGlobals.
extern SongCut CutBuffer;

// The exit hook: one slot for a routine that runs at most once when the program ends.
using ExitHook = void (*)();
void SetExitHook(ExitHook hook) noexcept;
void RunExitHook() noexcept;   // runs the routine, if any, and empties the slot
void ClearExitHook() noexcept; // empties the slot without running it

void ReleaseGlobals() noexcept;

// Ends the program from inside a handler: the window goes without its
// will-be-destroyed step, the exit hook runs, and the process ends with code.
[[noreturn]] void EndProgram(int code);

// The answer to an error nothing can recover from: an error box, then the end
// with exit code -1, without running the exit hook.
[[noreturn]] void ReportFatalError(const QString& message);

// Makes memory that cannot be had end the program through ReportFatalError.
void InstallFatalErrorHandlers() noexcept;

class MainWindow;

// Creates the program's window in owner and shows it; false when it cannot be
// created. owner is a local of the function that runs the application (after
// its application object, so that it goes first), never a static: nothing may
// destroy the window at exit. EndProgram and the shutdown sequence take it down.
[[nodiscard]] bool LoadMainWindow(std::unique_ptr<MainWindow>& owner);
// The window LoadMainWindow made, while it exists.
[[nodiscard]] MainWindow* ProgramWindow() noexcept;

// Start-up, the message loop and the normal end; returns 0.
int ProgramMain(int argc, char** argv);
