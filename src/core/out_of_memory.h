#pragma once

#include <cstddef>
#include <new>

// What runs when memory cannot be had. The program installs one that reports
// the failure and ends; the default ends the process at once.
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
