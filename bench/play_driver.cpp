// Plays a song on the playback device through the default output, looking
// after its output and asking its state once a second as the window's timer does.
// Usage:
//   zembrot_bench_play SONG SECONDS
//     plays for SECONDS (its CPU time is read from outside, from /proc)
//   zembrot_bench_play SONG --pause RECORDING
//     plays 3 s, pauses, and prints how long the sound went on after the
//     pause: RECORDING is the output's monitor, being written by parec
//     (signed 16-bit, 2 channels, 44.1 kHz, raw) as the sound plays.
#include "playback/playback_device.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kRecordingRate = 44100;
constexpr int kRecordingFrameBytes = 4;

void Tick(PlaybackDevice& device, std::chrono::milliseconds span)
{
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        device.CheckOutput();
        (void)device.GetState();
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(1s, end - std::chrono::steady_clock::now()));
    }
}

// The frame after the last one that is not silent.
std::int64_t EndOfSound(const std::filesystem::path& recording)
{
    std::ifstream in(recording, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::int64_t frames = static_cast<std::int64_t>(bytes.size()) / kRecordingFrameBytes;
    for (std::int64_t f = frames - 1; f >= 0; --f) {
        for (int b = 0; b < kRecordingFrameBytes; ++b) {
            if (bytes[f * kRecordingFrameBytes + b] != 0) {
                return f + 1;
            }
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[2], "--pause") == 0)) {
        std::fprintf(stderr, "usage: %s SONG SECONDS | %s SONG --pause RECORDING\n", argv[0], argv[0]);
        return 2;
    }
    PlaybackDevice device;
    if (!device.Open(argv[1]) || !device.Play(0)) {
        return 1;
    }
    if (argc == 3) {
        Tick(device, std::chrono::seconds(std::atoi(argv[2])));
        std::printf("output=%d\n", device.HasOutput() ? 1 : 0);
        return 0;
    }
    const std::filesystem::path recording = argv[3];
    Tick(device, 3s);
    if (!device.HasOutput()) {
        return 1;
    }
    // parec hands over what it records within its 10 ms latency, so the
    // file's size is the recording's "now".
    device.Pause();
    const std::int64_t pausedFrame =
        static_cast<std::int64_t>(std::filesystem::file_size(recording)) / kRecordingFrameBytes;
    std::this_thread::sleep_for(1s);
    const std::int64_t endFrame = EndOfSound(recording);
    std::printf("pause_to_silence_ms=%.1f\n", static_cast<double>(endFrame - pausedFrame) * 1000 / kRecordingRate);
    return 0;
}
