#include "cut/byte_range.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Clamped rather than wrapped: a wrapped start byte could turn a cut past the
// end of the file into one near its beginning.
template <typename Int>
Int TruncateTo(double value)
{
    constexpr Int kMax = std::numeric_limits<Int>::max();
    constexpr Int kMin = std::numeric_limits<Int>::min();
    if (!std::isfinite(value))
        return 0;
    value = std::trunc(value);
    // For 64 bits the maximum rounds up to 2^63 as a double: >= is what holds.
    if (value >= static_cast<double>(kMax))
        return kMax;
    if (value <= static_cast<double>(kMin))
        return kMin;
    return static_cast<Int>(value);
}

template <typename Int>
Int FirstByte(double start, Int bytesPerMs)
{
    const double perSecond = start * static_cast<double>(bytesPerMs);
    return TruncateTo<Int>(perSecond * 1000.0);
}

template <typename Int>
Int ByteCount(double start, double end, Int bytesPerMs)
{
    const double perSecond = (end - start) * static_cast<double>(bytesPerMs);
    return TruncateTo<Int>(perSecond * 1000.0);
}

} // namespace

bool TimesPassCheck(double start, double end)
{
    if (end - start < -0.0000001)
        return false;
    // Written as "not above" so that NaN fails.
    if (!(std::fabs(end) > 0.0000001))
        return false;
    if (!(std::fabs(start) > 0.0000001))
        return false;
    return true;
}

std::int32_t BytesPerMillisecond(std::int32_t fileBytes, std::int32_t lengthMs)
{
    if (lengthMs == 0)
        return 0;
    return TruncateTo<std::int32_t>(static_cast<double>(fileBytes) / static_cast<double>(lengthMs));
}

std::int64_t BytesPerMillisecond(std::int64_t fileBytes, std::int32_t lengthMs)
{
    if (lengthMs == 0)
        return 0;
    // Integer division: the same quotient as the reals give up to 2^53 bytes,
    // and exact beyond. Only L = −2^63, M = −1 overflows; that one saturates.
    if (fileBytes == std::numeric_limits<std::int64_t>::min() && lengthMs == -1)
        return std::numeric_limits<std::int64_t>::max();
    return fileBytes / lengthMs;
}

std::int32_t CutFirstByte(double start, std::int32_t bytesPerMs) { return FirstByte(start, bytesPerMs); }
std::int64_t CutFirstByte(double start, std::int64_t bytesPerMs) { return FirstByte(start, bytesPerMs); }

std::int32_t CutByteCount(double start, double end, std::int32_t bytesPerMs)
{
    return ByteCount(start, end, bytesPerMs);
}

std::int64_t CutByteCount(double start, double end, std::int64_t bytesPerMs)
{
    return ByteCount(start, end, bytesPerMs);
}

ByteRange MidRange(std::int32_t length, std::int32_t firstByte, std::int32_t count)
{
    return MidRange(std::int64_t{length}, std::int64_t{firstByte}, std::int64_t{count});
}

ByteRange MidRange(std::int64_t length, std::int64_t firstByte, std::int64_t count)
{
    // P − 1 and offset + K are never formed where they could overflow.
    const std::int64_t size = std::max<std::int64_t>(length, 0);
    const std::int64_t offset = firstByte <= 0 ? 0 : std::min(firstByte - 1, size);
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, size - offset);
    return {offset, n};
}

ByteRange CutRange(std::int64_t fileBytes, std::int32_t lengthMs, double start, double end)
{
    // Below 2^31 bytes every value stays what the 32-bit arithmetic gives,
    // its clamping included (a start far past the end of a file of exactly
    // 2^31 − 1 bytes clamps to P = L, its last byte).
    if (fileBytes <= 0)
        return {};
    if (fileBytes <= std::numeric_limits<std::int32_t>::max()) {
        const auto length = static_cast<std::int32_t>(fileBytes);
        const std::int32_t bytesPerMs = BytesPerMillisecond(length, lengthMs);
        return MidRange(length, CutFirstByte(start, bytesPerMs), CutByteCount(start, end, bytesPerMs));
    }
    const std::int64_t bytesPerMs = BytesPerMillisecond(fileBytes, lengthMs);
    return MidRange(fileBytes, CutFirstByte(start, bytesPerMs), CutByteCount(start, end, bytesPerMs));
}
