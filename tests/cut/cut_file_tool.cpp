// Runs the file functions in a process of its own, so that a test can start
// it as another user, under a memory limit or with failures injected into the
// C library.
//   cut_file_tool read PATH [OFFSET COUNT]  prints "<size> <hash>" of the file (or of that range)
//   cut_file_tool write TARGET SOURCE  exit 0 when the bytes of SOURCE were saved
//   cut_file_tool save TARGET SONG OFFSET COUNT  exit 0 when that cut of SONG was saved
#include "cut/song_cut.h"
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

SongCut CutOf(const char* song, ByteRange range)
{
    return SongCut::Take(song, [&](std::int64_t length) { return range.count < 0 ? ByteRange{0, length} : range; });
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 3 || argc == 5) && std::strcmp(argv[1], "read") == 0) {
        const ByteRange range = argc == 5 ? ByteRange{std::atoll(argv[3]), std::atoll(argv[4])} : ByteRange{0, -1};
        std::uint64_t hash = cut_test::Hash(nullptr, 0);
        std::int64_t size = 0;
        const bool whole = ReadCut(CutOf(argv[2], range), [&](std::span<const std::byte> step) {
            hash = cut_test::Hash(step.data(), step.size(), hash);
            size += static_cast<std::int64_t>(step.size());
            return true;
        });
        if (!whole)
            size = 0, hash = cut_test::Hash(nullptr, 0);
        std::printf("%lld %llu\n", static_cast<long long>(size), static_cast<unsigned long long>(hash));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "write") == 0)
        return WriteCutToFile(argv[2], CutOf(argv[3], {0, -1})) ? 0 : 1;
    if (argc == 6 && std::strcmp(argv[1], "save") == 0)
        return WriteCutToFile(argv[2], CutOf(argv[3], {std::atoll(argv[4]), std::atoll(argv[5])})) ? 0 : 1;
    std::fprintf(stderr, "usage: %s read PATH [OFFSET COUNT] | write TARGET SOURCE | save TARGET SONG OFFSET COUNT\n",
                 argv[0]);
    return 2;
}
