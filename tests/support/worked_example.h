#pragma once

// The worked example, one table for the three layers that check it: the
// byte-range arithmetic, the save handler and the window. The song is exactly
// 4 000 000 bytes long and lasts 240 000 ms: 16 whole bytes a millisecond.
// Every figure is written out, never computed with the code under test.

#include <cstdint>
#include <limits>

namespace worked_example {

constexpr std::int32_t kSongBytes = 4'000'000;
constexpr std::int32_t kSongMs = 240'000;

enum class Outcome {
    Saved,    // "保存成功!": the bytes of the range are saved
    NoData,   // "请选择要剪切部分数据!": the range is empty, nothing saved
    BadTimes, // "请正确填写待剪切时间！": the times fail the check; nothing is formed
};

struct Row {
    const char* name;  // also a gtest name: letters, digits and _
    const char* start; // the start box's text
    const char* end;   // the end box's text
    Outcome outcome;
    // P and K: the cut's first byte counted from 1, and the bytes asked for.
    std::int32_t first;
    std::int32_t count;
    // The range kept inside the file: its offset from 0 and its length.
    std::int32_t offset;
    std::int32_t bytes;
};

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

inline constexpr Row kRows[] = {
    {"ten_to_twenty", "10", "20", Outcome::Saved, 160'000, 160'000, 159'999, 160'000},
    {"past_the_end_is_cut_short", "230", "300", Outcome::Saved, 3'680'000, 1'120'000, 3'679'999, 320'001},
    {"P_equal_to_L_saves_the_last_byte", "250", "260", Outcome::Saved, 4'000'000, 160'000, 3'999'999, 1},
    {"P_past_L", "251", "260", Outcome::NoData, 4'016'000, 144'000, 4'000'000, 0},
    {"negative_start", "-5", "10", Outcome::Saved, -80'000, 240'000, 0, 240'000},
    {"start_1_begins_at_15999", "1", "2", Outcome::Saved, 16'000, 16'000, 15'999, 16'000},
    {"end_equal_to_start", "10", "10", Outcome::NoData, 160'000, 0, 159'999, 0},
    {"end_before_start", "20", "10", Outcome::BadTimes, 0, 0, 0, 0},
    {"start_0", "0", "10", Outcome::BadTimes, 0, 0, 0, 0},
    {"end_0", "5", "0", Outcome::BadTimes, 0, 0, 0, 0},
    {"empty_start", "", "10", Outcome::BadTimes, 0, 0, 0, 0},
    {"empty_end", "5", "", Outcome::BadTimes, 0, 0, 0, 0},
    // 3.2e9 wrapped to 32 bits would start the cut at -1 094 967 296, i.e. at
    // byte 0; the byte position saturates instead.
    {"start_far_past_the_end", "200000", "200010", Outcome::NoData, kMax, 160'000, 4'000'000, 0},
    {"span_longer_than_the_song", "10", "200000", Outcome::Saved, 160'000, kMax, 159'999, 3'840'001},
};

} // namespace worked_example
