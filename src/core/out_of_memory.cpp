/*
 * Decides how a failed allocation ends: on a thread inside a ThrowOnOutOfMemory scope it throws,
 * and elsewhere it runs the installed handler, then prints to stderr and exits.
 */
#include "core/out_of_memory.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
std::atomic<OutOfMemoryHandler> g_outOfMemory{nullptr};
thread_local int t_throwOnOutOfMemory = 0; // ThrowOnOutOfMemory scopes open on this thread
} // namespace

void SetOutOfMemoryHandler(OutOfMemoryHandler handler) noexcept
{
    g_outOfMemory.store(handler);
}

ThrowOnOutOfMemory::ThrowOnOutOfMemory() noexcept { ++t_throwOnOutOfMemory; }
ThrowOnOutOfMemory::~ThrowOnOutOfMemory() { --t_throwOnOutOfMemory; }

void ReportOutOfMemory(std::size_t bytesAskedFor)
{
    if (t_throwOnOutOfMemory > 0)
        throw OutOfMemoryError(bytesAskedFor);
    // A handler that returns still falls through to the message and the exit below.
    if (OutOfMemoryHandler handler = g_outOfMemory.load())
        handler(bytesAskedFor);
    std::fprintf(stderr, "zembrot: out of memory (%zu bytes)\n", bytesAskedFor);
    std::_Exit(EXIT_FAILURE);
}
