#pragma once

#include <string_view>

// Why something failed, for whoever diagnoses it; the user sees only the
// program's own messages. Silent until the program installs a sink (the
// window's logging categories), and then silent unless those are enabled.
enum class LogArea { Playback, Cut, Ui };

using LogSink = void (*)(LogArea area, std::string_view message);
void SetLogSink(LogSink sink) noexcept;

// Any thread may log; the sink is set once, before anything logs.
void LogFailure(LogArea area, std::string_view message);
