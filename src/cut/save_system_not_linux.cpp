#include "cut/save_system.h"

// The stand-ins for what Linux alone has of save_system.h: no write-back by
// ranges (the final sync waits for everything), no copy by the system.

void StartWriteBack(int, std::int64_t, std::int64_t) {}

void WaitForWriteBack(int, std::int64_t, std::int64_t) {}

SystemCopyResult SystemCopy(int, ByteRange, int, std::int64_t, const std::function<bool(std::int64_t n)>&)
{
    return SystemCopyResult::NotHere;
}
