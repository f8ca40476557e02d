#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>

// Gives a byte buffer's storage back the way it was had.
struct ByteBufferFree {
    std::size_t mappedBytes = 0; // 0: malloc'd
    void operator()(std::byte* bytes) const noexcept;
};

// A length (64-bit signed: a cut of a song of 2 GiB or more may pass 2^31
// bytes) and that many bytes.
// An empty buffer owns no storage. Move-only: a cut is never copied by accident.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() = default;

    // Uninitialised storage for n bytes (the caller overwrites them all).
    // When the memory cannot be had, the out-of-memory handler runs and does not return.
    [[nodiscard]] static ByteBuffer Allocate(std::int64_t n);
    // As Allocate, but an empty buffer when the memory cannot be had (also when
    // n passes what the address space can hold).
    [[nodiscard]] static ByteBuffer TryAllocate(std::int64_t n) noexcept;

    [[nodiscard]] std::int64_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] std::byte* data() noexcept { return bytes_.get(); }
    [[nodiscard]] const std::byte* data() const noexcept { return bytes_.get(); }
    [[nodiscard]] std::span<std::byte> bytes() noexcept { return {bytes_.get(), static_cast<std::size_t>(size_)}; }
    [[nodiscard]] std::span<const std::byte> bytes() const noexcept { return {bytes_.get(), static_cast<std::size_t>(size_)}; }

    void Release() noexcept;

private:
    // Mapped (large) or malloc'd (small): the bytes are never zero-filled here.
    std::unique_ptr<std::byte, ByteBufferFree> bytes_;
    std::int64_t size_ = 0;
};

// What runs when a byte buffer cannot be had. The program installs one that
// reports the failure and ends; the default ends the process at once.
// bytesAskedFor is 0 when it is not known (memory a library could not have).
using OutOfMemoryHandler = void (*)(std::size_t bytesAskedFor);
void SetOutOfMemoryHandler(OutOfMemoryHandler handler) noexcept;
[[noreturn]] void ReportOutOfMemory(std::size_t bytesAskedFor);

// Memory that could not be had on a thread where the handler must not run:
// ReportOutOfMemory throws this there instead, for the thread that started
// the work to report.
class OutOfMemoryError : public std::bad_alloc {
public:
    explicit OutOfMemoryError(std::size_t bytesAskedFor) noexcept : bytes_(bytesAskedFor) {}
    [[nodiscard]] std::size_t BytesAskedFor() const noexcept { return bytes_; }

private:
    std::size_t bytes_;
};

// While one lives, ReportOutOfMemory on its thread throws OutOfMemoryError
// instead of running the handler. A worker holds one: the handler shows a
// message box and ends the program, which only the window's thread may do.
class ThrowOnOutOfMemory {
public:
    ThrowOnOutOfMemory() noexcept;
    ~ThrowOnOutOfMemory();
    ThrowOnOutOfMemory(const ThrowOnOutOfMemory&) = delete;
    ThrowOnOutOfMemory& operator=(const ThrowOnOutOfMemory&) = delete;
};
