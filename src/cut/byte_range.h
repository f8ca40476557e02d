#pragma once

#include <cstdint>

// The time check: end may equal start, neither may be 0, negatives pass.
[[nodiscard]] bool TimesPassCheck(double start, double end);

// The byte arithmetic comes in two widths with one formula. A song file below
// 2^31 bytes is counted in 32 bits, as the program always has; a larger one in
// 64 bits. CutRange picks the width from the file's length.

// A: whole bytes per millisecond, L / M truncated; 0 when M is 0.
[[nodiscard]] std::int32_t BytesPerMillisecond(std::int32_t fileBytes, std::int32_t lengthMs);
[[nodiscard]] std::int64_t BytesPerMillisecond(std::int64_t fileBytes, std::int32_t lengthMs);

// P = start × A × 1000 and K = (end − start) × A × 1000, each truncated toward
// zero and clamped to the range of the width (a value that is not finite gives 0).
[[nodiscard]] std::int32_t CutFirstByte(double start, std::int32_t bytesPerMs);
[[nodiscard]] std::int32_t CutByteCount(double start, double end, std::int32_t bytesPerMs);
[[nodiscard]] std::int64_t CutFirstByte(double start, std::int64_t bytesPerMs);
[[nodiscard]] std::int64_t CutByteCount(double start, double end, std::int64_t bytesPerMs);

struct ByteRange {
    std::int64_t offset = 0; // counted from 0
    std::int64_t count = 0;
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The cut's bytes in a file of length L: K bytes from byte P (counted from 1),
// clamped to the file; empty when K is 0 or less or P lies past the end.
[[nodiscard]] ByteRange MidRange(std::int32_t length, std::int32_t firstByte, std::int32_t count);
[[nodiscard]] ByteRange MidRange(std::int64_t length, std::int64_t firstByte, std::int64_t count);

// The bytes of a file of L bytes that the times start .. end (seconds) name for
// a song of M ms: A, P, K and MidRange above, 32-bit below 2^31 bytes.
[[nodiscard]] ByteRange CutRange(std::int64_t fileBytes, std::int32_t lengthMs, double start, double end);
