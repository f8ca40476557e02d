#include "cut/byte_range.h"
#include "cut/song_cut.h"
#include "support/cut_bytes.h"
#include "support/worked_example.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <ostream>

void PrintTo(const ByteRange& range, std::ostream* out)
{
    *out << "{offset " << range.offset << ", count " << range.count << '}';
}

namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(TimesPassCheck, ToleratesTenToTheMinusSeventh)
{
    // A pair whose difference is exactly the tolerance, and one just past it.
    const double end = std::nextafter(std::nextafter(1e-7, 1.0), 1.0);
    const double start = end + 1e-7;
    ASSERT_EQ(end - start, -0.0000001);
    const double startPast = std::nextafter(start, 1.0);
    ASSERT_LT(end - startPast, -0.0000001);

    const struct {
        double start, end;
        bool passes;
    } cases[] = {
        {1, 2, true},
        {5, 5, true},
        {-5, -3, true},
        {-5, 3, true},
        {2, 1, false},
        {start, end, true},
        {startPast, end, false},
        {1.0, 1.0 - 0.00000011, false},
        {1.0, 1.0 - 0.00000009, true},
        // neither may be (nearly) 0
        {-1, 1e-7, false},
        {-1, -1e-7, false},
        {-1, 1.1e-7, true},
        {-1, -1.1e-7, true},
        {1e-7, 1, false},
        {-1e-7, 1, false},
        {1.1e-7, 1, true},
        {-1.1e-7, 1, true},
        {0, 0, false},
        {kNaN, 1, false},
        {1, kNaN, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimesPassCheck(c.start, c.end), c.passes) << c.start << " .. " << c.end;
}

TEST(BytesPerMillisecond, TruncatesTheQuotient)
{
    const struct {
        std::int32_t bytes, ms, expected;
    } cases[] = {
        {4'000'000, 240'000, 16}, {3, 0, 0},       {0, 0, 0},          {100, 240'000, 0},
        {7, 2, 3},                {-7, 2, -3},     {kMax, 1, kMax},    {kMax, kMax, 1},
        {kMin, 1, kMin},          {kMin, -1, kMax}, {kMax - 1, kMax, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BytesPerMillisecond(c.bytes, c.ms), c.expected) << c.bytes << " / " << c.ms;
}

TEST(CutBytes, TruncateTowardZeroAndClampNonFiniteToZero)
{
    EXPECT_EQ(CutFirstByte(0.0001, 16), 1);     // 1.6
    EXPECT_EQ(CutFirstByte(-0.0001, 16), -1);   // -1.6
    EXPECT_EQ(CutFirstByte(-0.00001, 16), 0);   // -0.16
    // start × A rounds first: 0.019 × 3 × 1000 is 56.99…, where 0.019 × 3000 is 57.
    EXPECT_EQ(CutFirstByte(0.019, 3), 56);
    EXPECT_EQ(CutByteCount(0, 0.019, 3), 56);
    EXPECT_EQ(CutFirstByte(1e300, 16), kMax);
    EXPECT_EQ(CutFirstByte(-1e300, 16), kMin);
    EXPECT_EQ(CutByteCount(1e300, -1e300, 16), kMin);
    EXPECT_EQ(CutFirstByte(kNaN, 16), 0);
    EXPECT_EQ(CutFirstByte(kInf, 16), 0);
    EXPECT_EQ(CutFirstByte(-kInf, 16), 0);
    EXPECT_EQ(CutFirstByte(1e306, 16), 0); // 1.6e307 × 1000 overflows to infinity
    EXPECT_EQ(CutByteCount(kInf, kInf, 16), 0);
    EXPECT_EQ(CutByteCount(1, kNaN, 16), 0);
}

// The worked example's song: 16 bytes a millisecond, every row of its table
// whose times pass the check.
TEST(CutBytes, WorkedExampleCopiesTheRightBytes)
{
    using namespace worked_example;
    const std::vector<std::byte> song = cut_test::Pattern(kSongBytes, 1);
    const cut_test::TempDir dir;
    cut_test::WriteFile(dir / "song.mp3", song);
    const std::int32_t perMs = BytesPerMillisecond(kSongBytes, kSongMs);
    ASSERT_EQ(perMs, 16);

    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const double start = std::atof(row.start);
        const double end = std::atof(row.end);
        ASSERT_EQ(TimesPassCheck(start, end), row.outcome != Outcome::BadTimes);
        if (row.outcome == Outcome::BadTimes)
            continue;
        const std::int32_t first = CutFirstByte(start, perMs);
        const std::int32_t count = CutByteCount(start, end, perMs);
        EXPECT_EQ(first, row.first);
        EXPECT_EQ(count, row.count);
        const ByteRange range = MidRange(kSongBytes, first, count);
        EXPECT_EQ(range, (ByteRange{row.offset, row.bytes}));
        EXPECT_EQ(range.count > 0, row.outcome == Outcome::Saved);

        const SongCut cut = SongCut::Take(dir / "song.mp3", [&](std::int32_t length) {
            return MidRange(length, first, count);
        });
        ASSERT_EQ(cut.size(), row.bytes);
        const std::vector<std::byte> bytes = CutBytes(cut);
        ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), row.bytes);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), song.begin() + row.offset));
    }
}

// Files of 2^31 bytes and more: A, P and K in 64 bits by the same formula,
// the range clamped to the file. Below 2^31 the entry gives the 32-bit values.
TEST(CutRange, CountsLargeSongsIn64Bits)
{
    constexpr std::int64_t k2G = std::int64_t{1} << 31;
    constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

    const struct {
        std::int64_t bytes;
        std::int32_t ms;
        std::int64_t expected;
    } rates[] = {
        {2'668'800'000, 166'800'000, 16}, // 46 h 20 min at 128 kbit/s
        {5'000'000'003, 240'000, 20'833}, {k2G, 0, 0}, {k2G, 1, k2G}, {k2G, kMax, 1},
        {kMax64, 1, kMax64},
        // Past 2^53 the quotient of the reals would round; the integer one is exact.
        {(std::int64_t{1} << 53) + 1, 1, (std::int64_t{1} << 53) + 1},
    };
    for (const auto& r : rates)
        EXPECT_EQ(BytesPerMillisecond(r.bytes, r.ms), r.expected) << r.bytes << " / " << r.ms;

    EXPECT_EQ(CutFirstByte(150'000, std::int64_t{16}), 2'400'000'000);
    EXPECT_EQ(CutFirstByte(1e300, std::int64_t{16}), kMax64);
    EXPECT_EQ(CutFirstByte(-1e300, std::int64_t{16}), kMin64);
    EXPECT_EQ(CutByteCount(1e300, -1e300, std::int64_t{16}), kMin64);
    EXPECT_EQ(CutFirstByte(kNaN, std::int64_t{16}), 0);
    EXPECT_EQ(CutFirstByte(1e306, std::int64_t{16}), 0); // overflows to infinity
    EXPECT_EQ(CutByteCount(1, kInf, std::int64_t{16}), 0);

    constexpr std::int64_t kLong = 2'668'800'000; // A = 16
    constexpr std::int64_t kHuge = 5'000'000'003; // A = 20 833
    const struct {
        std::int64_t bytes;
        std::int32_t ms;
        double start, end;
        ByteRange expected;
    } cases[] = {
        // the worked example's song goes the 32-bit way
        {4'000'000, 240'000, 10, 20, {159'999, 160'000}},
        {4'000'000, 240'000, 200'000, 200'010, {4'000'000, 0}},
        {kLong, 166'800'000, 100, 200, {1'599'999, 1'600'000}},
        // P past 2^31: the 32-bit count would have clamped it to the file's end
        {kLong, 166'800'000, 150'000, 150'010, {2'399'999'999, 160'000}},
        {kLong, 166'800'000, 166'790, 170'000, {2'668'639'999, 160'001}}, // cut short at the end
        {kLong, 166'800'000, 166'800, 166'810, {kLong - 1, 1}},           // P = L: the last byte
        {kLong, 166'800'000, 166'801, 166'810, {kLong, 0}},
        {kLong, 166'800'000, -5, 10, {0, 240'000}},
        {kLong, 166'800'000, 10, 10, {159'999, 0}},
        {kLong, 166'800'000, 200'000'000, 200'000'010, {kLong, 0}},
        {kLong, 166'800'000, 1e20, 1e20 + 1e6, {kLong, 0}},   // P saturates past the end
        {kLong, 166'800'000, 10, 1e20, {159'999, kLong - 159'999}}, // K saturates: to the end
        {kLong, 166'800'000, 10, kInf, {159'999, 0}},
        {kLong, 166'800'000, -1e20, 10, {0, kLong}}, // P = −2^63: no overflow forming P − 1
        {kLong, 0, 10, 20, {0, 0}},
        // past 2^32
        {kHuge, 240'000, 10, 20, {208'329'999, 208'330'000}},
        {kHuge, 240'000, 230, 300, {4'791'589'999, 208'410'004}},
        {kHuge, 240'000, 240, 250, {4'999'919'999, 80'004}},
        // Either side of 2^31 with A = 2 147 483 and a start far past the end:
        // 32 bits clamp P to 2^31 − 1, the last byte; 64 bits leave it past the end.
        {kMax, 1000, 1000, 1001, {kMax - 1, 1}},
        {k2G, 1000, 1000, 1001, {k2G, 0}},
        {k2G, 1000, 1, 2, {2'147'482'999, 649}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutRange(c.bytes, c.ms, c.start, c.end), c.expected)
            << "L " << c.bytes << " M " << c.ms << ' ' << c.start << " .. " << c.end;
}

TEST(MidRange, StaysInsideTheFileAtTheLimits)
{
    const struct {
        std::int32_t length, first, count;
        ByteRange expected;
    } cases[] = {
        {0, 1, 10, {0, 0}},
        {0, kMin, kMax, {0, 0}},
        {0, kMax, kMax, {0, 0}},
        {100, kMin, kMax, {0, 100}},
        {100, kMin, kMin, {0, 0}},
        {100, kMax, kMax, {100, 0}},
        {100, kMax, kMin, {100, 0}},
        {100, 50, kMax, {49, 51}},
        {100, 0, 5, {0, 5}},
        {100, 100, 5, {99, 1}},
        {100, 101, 5, {100, 0}},
        {100, 1, -5, {0, 0}},
        {kMax, kMax, kMax, {kMax - 1, 1}},
        {kMax, 2, kMax, {1, kMax - 1}},
        {kMax, kMin, kMax, {0, kMax}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MidRange(c.length, c.first, c.count), c.expected)
            << "L " << c.length << " P " << c.first << " K " << c.count;
}

} // namespace
