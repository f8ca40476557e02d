// The playback device with the system's sound, as the window drives it, told
// what to do by the Linux side of the sound test (tests/windows/sound_test.cpp)
// through a file of commands, one a line: "open PATH", "play MS", "pause",
// "state". It answers each on its standard output with the line's number and
// the device's state: "N pos=MS state=S output=0|1 driver=NAME". Like the
// window's timer, it lets the device look after its output once a second.
//
// Commands come through a file, not the standard input: under Wine a read
// blocked on a pipe held SDL's WASAPI thread back (on the main thread it never
// pulled; on a thread of its own it pulled four times a second, not eleven).
//   zembrot_win_sound_player COMMAND_FILE
#include "playback/playback_device.h"

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void Answer(int number, const PlaybackDevice& device)
{
    const char* driver = SDL_GetCurrentAudioDriver();
    std::printf("%d pos=%d state=%d output=%d driver=%s\n", number, device.GetPosition(),
                static_cast<int>(device.GetState()), device.HasOutput() ? 1 : 0, driver != nullptr ? driver : "-");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s COMMAND_FILE\n", argv[0]);
        return 2;
    }
    PlaybackDevice device;
    std::string pending;
    std::streamoff taken = 0; // bytes of the file read so far
    int number = 0;
    Clock::time_point nextTick = Clock::now() + 1s;
    for (;;) {
        if (Clock::now() >= nextTick) {
            device.CheckOutput();
            nextTick += 1s;
        }
        // What the other side has written since, whole lines at a time;
        // opened afresh, as a stream at its end sees nothing appended later.
        std::size_t end = pending.find('\n');
        if (end == std::string::npos) {
            std::ifstream commands(argv[1], std::ios::binary);
            commands.seekg(taken);
            const std::string more((std::istreambuf_iterator<char>(commands)), std::istreambuf_iterator<char>());
            taken += static_cast<std::streamoff>(more.size());
            pending += more;
            end = pending.find('\n');
        }
        if (end == std::string::npos) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        std::istringstream line(pending.substr(0, end));
        pending.erase(0, end + 1);
        ++number;
        std::string verb;
        line >> verb;
        if (verb == "open") {
            std::string path;
            std::getline(line >> std::ws, path);
            if (!device.Open(std::filesystem::path(std::u8string(path.begin(), path.end())))) {
                std::printf("%d failed\n", number);
                std::fflush(stdout);
                continue;
            }
        } else if (verb == "play") {
            std::int32_t from = 0;
            line >> from;
            device.Play(from);
        } else if (verb == "pause") {
            device.Pause();
        } else if (verb == "quit") {
            device.Close();
            Answer(number, device);
            return 0;
        }
        Answer(number, device);
    }
}
