// What a save of a cut costs as a Windows program: the process's peak private
// memory and peak working set, as the system counts them, while it saves a
// cut of 300 MiB, stay within one copy step of what they were before.
#include "cut/song_cut.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

namespace {

namespace fs = std::filesystem;

// 1 << 20 = 1,048,576 still fits in an int and is widened to 64 bits here, so 300 * kMiB does not
// overflow.
constexpr std::int64_t kMiB = 1 << 20;

// Both counters only ever rise. The difference between two readings is therefore what the save
// pushed above the highest use before it.
struct Peaks {
    std::int64_t privateBytes = 0;
    std::int64_t workingSet = 0;
};

Peaks PeaksSoFar()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    EXPECT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters));
    // PeakPagefileUsage is the peak commit charge, which is the process's private bytes.
    return {static_cast<std::int64_t>(counters.PeakPagefileUsage), static_cast<std::int64_t>(counters.PeakWorkingSetSize)};
}

std::vector<char> Pattern(std::int64_t size, unsigned seed)
{
    std::vector<char> bytes(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + (i >> 8) * 7 + seed) & 0xFF);
    return bytes;
}

TEST(CutMemory, ASaveCostsOneStepWhateverTheCutsSize)
{
    const fs::path folder = fs::temp_directory_path() / "zembrot cut memory";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path song = folder / "song.mp3";
    const fs::path target = folder / "cut.mp3";
    // 320 MiB, holes between a patterned MiB at each end of the cut.
    const ByteRange range{10'000'001, 300 * kMiB};
    const auto head = Pattern(kMiB, 1);
    const auto tail = Pattern(kMiB, 2);
    {
        std::ofstream out(song, std::ios::binary);
        // Seeking past the end leaves unwritten gaps, and the single byte at 320 MiB − 1 sets the
        // file size exactly.
        out.seekp(range.offset);
        out.write(head.data(), kMiB);
        out.seekp(range.offset + range.count - kMiB);
        out.write(tail.data(), kMiB);
        out.seekp(320 * kMiB - 1);
        out.put('\0');
        ASSERT_TRUE(out.flush());
    }

    const Peaks before = PeaksSoFar();
    // The lambda ignores the song's length and always answers with the same fixed range.
    const SongCut cut = SongCut::Take(song, [&](std::int64_t) { return range; });
    ASSERT_EQ(cut.size(), range.count);
    ASSERT_TRUE(WriteCutToFile(target, cut));
    const Peaks after = PeaksSoFar();
    // 64 MiB is the allowance for one copy step, against a cut of 300 MiB.
    EXPECT_LE(after.privateBytes - before.privateBytes, 64 * kMiB)
        << "peak private bytes " << before.privateBytes << " -> " << after.privateBytes;
    EXPECT_LE(after.workingSet - before.workingSet, 64 * kMiB)
        << "peak working set " << before.workingSet << " -> " << after.workingSet;
    std::cout << "peak private bytes " << before.privateBytes / kMiB << " -> " << after.privateBytes / kMiB
              << " MiB, peak working set " << before.workingSet / kMiB << " -> " << after.workingSet / kMiB << " MiB\n";

    // Size and both patterned ends together show that the whole range was copied, starting at the
    // right offset.
    ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(target)), range.count);
    std::ifstream saved(target, std::ios::binary);
    std::vector<char> first(kMiB), last(kMiB);
    saved.read(first.data(), kMiB);
    saved.seekg(range.count - kMiB);
    saved.read(last.data(), kMiB);
    EXPECT_EQ(first, head);
    EXPECT_EQ(last, tail);
    saved.close();
    fs::remove_all(folder);
}

} // namespace
