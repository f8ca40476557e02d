#include "cut/byte_buffer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {
std::atomic<OutOfMemoryHandler> g_outOfMemory{nullptr};
thread_local int t_throwOnOutOfMemory = 0; // ThrowOnOutOfMemory scopes open on this thread

// A large buffer is filled once, straight after it is had (a cut). Mapped
// with its pages populated, the kernel hands them over in one go instead of at
// one page fault every 4 KiB, which costs more than the copy into them. (Huge
// pages were tried too: asking for them can stall for seconds while the
// kernel compacts memory.)
[[maybe_unused]] constexpr std::size_t kMapAtBytes = std::size_t{1} << 20;

#ifdef __linux__
// Pages are populated and given back this much at a time. The process's
// memory map stays locked while the kernel does either; in one go, for a cut
// of hundreds of megabytes, any other thread that maps memory (the window's,
// painting) would wait as long.
constexpr std::size_t kMapStep = std::size_t{4} << 20;
constexpr std::chrono::microseconds kMapPause{100};

// False when the memory cannot be had. A kernel without the call (before
// Linux 5.14) leaves the pages to be faulted in as they are filled.
bool PopulateForWriting(std::byte* bytes, std::size_t n)
{
#ifdef MADV_POPULATE_WRITE
    for (std::size_t at = 0; at < n; at += kMapStep) {
        if (at > 0) {
            // A thread that waits to map memory (the window's, showing a
            // dialog) gets the map's lock only if this one pauses: the kernel
            // lets a reader coming straight back in before a waiting writer
            // for some milliseconds, each time that writer asks.
            std::this_thread::sleep_for(kMapPause);
        }
        if (::madvise(bytes + at, std::min(kMapStep, n - at), MADV_POPULATE_WRITE) != 0)
            return errno == EINVAL; // EINVAL: not known to this kernel
    }
#else
    (void)bytes;
    (void)n;
#endif
    return true;
}

void UnmapInSteps(std::byte* bytes, std::size_t n)
{
    for (std::size_t at = 0; at < n; at += kMapStep)
        ::munmap(bytes + at, std::min(kMapStep, n - at));
}
#endif
} // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
}

ByteBuffer ByteBuffer::TryAllocate(std::int64_t n) noexcept
{
    ByteBuffer buffer;
    if (n <= 0 || static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(PTRDIFF_MAX))
        return buffer;
    const auto bytes = static_cast<std::size_t>(n);
#ifdef __linux__
    if (bytes >= kMapAtBytes) {
        void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return buffer;
        buffer.bytes_ = decltype(buffer.bytes_)(static_cast<std::byte*>(mapped), ByteBufferFree{bytes});
        if (PopulateForWriting(buffer.bytes_.get(), bytes))
            buffer.size_ = n;
        else
            buffer.bytes_.reset();
        return buffer;
    }
#endif
    // malloc leaves the bytes unset: no zero-filling.
    buffer.bytes_.reset(static_cast<std::byte*>(std::malloc(bytes)));
    if (buffer.bytes_)
        buffer.size_ = n;
    return buffer;
}

ByteBuffer ByteBuffer::Allocate(std::int64_t n)
{
    ByteBuffer buffer = TryAllocate(n);
    if (n > 0 && buffer.empty())
        ReportOutOfMemory(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), SIZE_MAX)));
    return buffer;
}

void ByteBufferFree::operator()(std::byte* bytes) const noexcept
{
#ifdef __linux__
    if (mappedBytes != 0) {
        UnmapInSteps(bytes, mappedBytes);
        return;
    }
#endif
    std::free(bytes);
}

void ByteBuffer::Release() noexcept
{
    bytes_.reset();
    size_ = 0;
}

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
    if (OutOfMemoryHandler handler = g_outOfMemory.load())
        handler(bytesAskedFor);
    std::fprintf(stderr, "zembrot: out of memory (%zu bytes)\n", bytesAskedFor);
    std::_Exit(EXIT_FAILURE);
}
