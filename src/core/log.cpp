/*
 * Keeps one process-wide sink pointer; LogFailure forwards each message to it, or drops it while
 * none is set.
 */
#include "core/log.h"

#include <atomic>

namespace {

std::atomic<LogSink> g_sink{nullptr};

} // namespace

void SetLogSink(LogSink sink) noexcept
{
    // Release pairs with LogFailure's acquire load.
    g_sink.store(sink, std::memory_order_release);
}

void LogFailure(LogArea area, std::string_view message)
{
    if (const LogSink sink = g_sink.load(std::memory_order_acquire))
        sink(area, message);
}
