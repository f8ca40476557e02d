// The cut's byte range against a model in exact 128-bit arithmetic, for what
// the program can feed it: a file of L bytes (0 … 2^31 − 1, or with the
// optional last four bytes of the input up to 2^62), a song length M in ms
// (0 … 2^31 − 1), and whole start and end seconds in the 32-bit range.
// The range must lie inside the file and match the model; for small files
// the bytes are really read from a file (the sanitizer watches the copies).
#include "cut/byte_range.h"
#include "cut/song_cut.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using i128 = __int128;

i128 Clamp32(i128 v)
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v;
}

template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size)
{
    T value{};
    const std::size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

// The file's byte at an index, so a shifted cut shows.
std::byte Byte(std::int64_t index)
{
    return static_cast<std::byte>(index * 7 + 3);
}

void Fail(const char* what, long long got, long long want)
{
    std::fprintf(stderr, "%s: got %lld, the model %lld\n", what, got, want);
    std::abort();
}

i128 Clamp64(i128 v)
{
    return v > INT64_MAX ? INT64_MAX : v < INT64_MIN ? INT64_MIN : v;
}

i128 Magnitude(i128 v)
{
    return v < 0 ? -v : v;
}

// A product formed in doubles: exact below 2^53, within a few units in its
// 53rd bit above.
bool CloseTo(i128 got, i128 exact)
{
    const i128 model = Clamp64(exact);
    if (Magnitude(exact) < (i128{1} << 53))
        return got == model;
    return Magnitude(got - model) <= Magnitude(model) / (i128{1} << 50) + 1;
}

// K bytes from byte P (counted from 1), clamped to a file of the given length.
void CheckClampedRange(const char* who, const ByteRange& range, i128 p, i128 k, i128 length)
{
    const i128 offset = p - 1 < 0 ? 0 : p - 1 > length ? length : p - 1;
    const i128 rest = length - offset;
    const i128 n = k < 0 ? 0 : k > rest ? rest : k;
    const std::string name(who);
    if (range.offset < 0 || range.count < 0 || i128{range.offset} + range.count > length)
        Fail((name + " outside the file, offset").c_str(), range.offset, static_cast<long long>(offset));
    if (range.offset != offset)
        Fail((name + " offset").c_str(), range.offset, static_cast<long long>(offset));
    if (range.count != n)
        Fail((name + " count").c_str(), range.count, static_cast<long long>(n));
}

// Files of 2^31 bytes and more, counted in 64 bits: the range against the
// model, in the file, from the same formula.
void CheckLargeFile(std::int64_t length, std::int32_t lengthMs, std::int32_t start, std::int32_t end)
{
    const i128 a = lengthMs == 0 ? 0 : i128{length} / lengthMs;
    const std::int64_t bytesPerMs = BytesPerMillisecond(length, lengthMs);
    if (bytesPerMs != a)
        Fail("BytesPerMillisecond (64)", bytesPerMs, static_cast<long long>(a));
    const i128 pExact = i128{start} * a * 1000;
    const i128 kExact = (i128{end} - start) * a * 1000;
    const std::int64_t firstByte = CutFirstByte(start, bytesPerMs);
    const std::int64_t count = CutByteCount(start, end, bytesPerMs);
    if (!CloseTo(firstByte, pExact))
        Fail("CutFirstByte (64)", firstByte, static_cast<long long>(Clamp64(pExact)));
    if (!CloseTo(count, kExact))
        Fail("CutByteCount (64)", count, static_cast<long long>(Clamp64(kExact)));

    CheckClampedRange("CutRange", CutRange(length, lengthMs, start, end), firstByte, count, length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::int32_t fileBytes = Take<std::int32_t>(data, size) & INT32_MAX;
    const std::int32_t lengthMs = Take<std::int32_t>(data, size) & INT32_MAX;
    const std::int32_t start = Take<std::int32_t>(data, size);
    const std::int32_t end = Take<std::int32_t>(data, size);
    // Small files as often as large ones, so the copy itself gets exercised.
    const bool small = Take<std::uint8_t>(data, size) & 1;
    // Above 2^31 bytes: L = high × 2^31 + the low part.
    const std::uint32_t high = Take<std::uint32_t>(data, size) & 0x7FFF'FFFF;
    if (high != 0 && !small) {
        CheckLargeFile((std::int64_t{high} << 31) | fileBytes, lengthMs, start, end);
        return 0;
    }
    const std::int32_t length = small ? fileBytes % 4096 : fileBytes;

    const i128 a = lengthMs == 0 ? 0 : Clamp32(i128{length} / lengthMs);
    const std::int32_t bytesPerMs = BytesPerMillisecond(length, lengthMs);
    if (bytesPerMs != a)
        Fail("BytesPerMillisecond", bytesPerMs, static_cast<long long>(a));

    const i128 p = Clamp32(i128{start} * a * 1000);
    const i128 k = Clamp32((i128{end} - start) * a * 1000);
    const std::int32_t firstByte = CutFirstByte(start, bytesPerMs);
    const std::int32_t count = CutByteCount(start, end, bytesPerMs);
    if (firstByte != p)
        Fail("CutFirstByte", firstByte, static_cast<long long>(p));
    if (count != k)
        Fail("CutByteCount", count, static_cast<long long>(k));

    const ByteRange range = MidRange(length, firstByte, count);
    CheckClampedRange("MidRange", range, p, k, length);
    // Below 2^31 bytes the save's own entry gives the 32-bit result exactly.
    if (CutRange(length, lengthMs, start, end) != range)
        Fail("CutRange (32) offset", CutRange(length, lengthMs, start, end).offset, range.offset);

    if (small && length > 0) {
        // A real file (in memory) read through the program's own routine.
        static const int fd = ::memfd_create("song", MFD_CLOEXEC);
        std::byte bytes[4096];
        for (std::int32_t i = 0; i < length; ++i)
            bytes[i] = Byte(i);
        if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, bytes, static_cast<std::size_t>(length), 0) != length)
            std::abort();
        std::int64_t lengthSeen = -1;
        const SongCut cut = SongCut::Take("/proc/self/fd/" + std::to_string(fd), [&](std::int64_t fileBytes) {
            lengthSeen = fileBytes;
            return CutRange(fileBytes, lengthMs, start, end);
        });
        if (lengthSeen != length)
            Fail("SongCut length", lengthSeen, length);
        if (cut.size() != range.count)
            Fail("SongCut size", cut.size(), range.count);
        std::int64_t at = range.offset;
        bool same = true;
        const bool read = cut.empty() || ReadCut(cut, [&](std::span<const std::byte> step) {
            for (const std::byte b : step)
                same = same && b == Byte(at++);
            return true;
        });
        if (!read || !same || at != range.offset + range.count)
            Fail("ReadCut bytes at offset", range.offset, range.offset);
    }
    return 0;
}
