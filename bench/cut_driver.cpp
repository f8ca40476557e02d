// Saves a cut the way the save button does (no dialogs): the byte range in
// proportion to the song's length, and the atomic save copying it from the song.
// Prints the time of those steps, the peak memory before them (the idle
// program) and the peak over the whole run.
// Usage: zembrot_bench_cut SONG TARGET LENGTH_MS START_S END_S
#include "cut/byte_range.h"
#include "cut/song_cut.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s SONG TARGET LENGTH_MS START_S END_S\n", argv[0]);
        return 2;
    }
    const std::filesystem::path song_path = argv[1];
    const std::filesystem::path target = argv[2];
    const auto length_ms = static_cast<std::int32_t>(std::atol(argv[3]));
    const double start = std::atof(argv[4]);
    const double end = std::atof(argv[5]);

    rusage idle{};
    getrusage(RUSAGE_SELF, &idle);
    const auto t0 = std::chrono::steady_clock::now();
    std::int64_t song_bytes = 0;
    ByteRange range;
    const SongCut cut = SongCut::Take(song_path, [&](std::int64_t file_bytes) {
        song_bytes = file_bytes;
        range = CutRange(file_bytes, length_ms, start, end);
        return range;
    });
    const bool saved = !cut.empty() && WriteCutToFile(target, cut);
    const auto t1 = std::chrono::steady_clock::now();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // first_byte: the first byte kept, counted from 1 (P, when it lies in the file).
    std::printf("seconds=%.6f song_bytes=%lld first_byte=%lld cut_bytes=%lld idle_kib=%ld maxrss_kib=%ld saved=%d\n",
                std::chrono::duration<double>(t1 - t0).count(), static_cast<long long>(song_bytes),
                static_cast<long long>(range.offset + 1), static_cast<long long>(cut.size()), idle.ru_maxrss, usage.ru_maxrss,
                saved ? 1 : 0);
    return saved ? 0 : 1;
}
