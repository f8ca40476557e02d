// Opens a song on the playback device and asks its exact length, timed.
// Usage: zembrot_bench_length SONG [FIRST]   (run with SDL_AUDIODRIVER=dummy)
// FIRST, when given, is the song opened untimed to start SDL's audio, so that
// SONG's own bytes are read by the timed open only (cold when the cache is).
#include "playback/playback_device.h"

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s SONG [FIRST]\n", argv[0]);
        return 2;
    }
    PlaybackDevice device;
    // SDL's audio starts with the first song: a first open, untimed, starts it.
    if (!device.Open(argv[argc - 1]))
        return 1;
    device.Close();
    // As the window does on its worker: under the dummy driver the new song's
    // output waits for the old one's to close.
    device.WaitForFreeOutput();
    const auto t0 = std::chrono::steady_clock::now();
    const bool opened = device.Open(argv[1]);
    const std::int32_t length_ms = device.GetLength();
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("seconds=%.6f opened=%d length_ms=%d\n", std::chrono::duration<double>(t1 - t0).count(),
                opened ? 1 : 0, length_ms);
    return opened ? 0 : 1;
}
