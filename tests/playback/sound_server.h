#pragma once

// A real sound server of a test's own: a private PulseAudio, or PipeWire
// (through its PulseAudio front, or hidden behind SDL's own PipeWire
// driver), with a null sink whose monitor parec records. What the null sink
// plays is what a listener would hear. Shared by the device's server tests and
// the Windows build's, which play through Wine into the same kind of server.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace sound_server {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr long kRate = 44100; // the test song's and the recording's
inline constexpr int kChannels = 2;
// The test song is tones with noise at 0.4 of full scale: its RMS is in the
// thousands, and hardly a sample of it is exactly zero.
inline constexpr double kSoundRms = 500;
// Silent frames in a row that make a break in the sound: the song has hardly
// a frame of silence, and a turn the sound path missed leaves hundreds.
inline constexpr std::int64_t kBreakFrames = 8;

// What the program promises, and the margin this test allows on top for its
// own measuring (parec's 10 ms and the null sink's under 50 ms of latency) on
// a loaded machine. Pause to silence: at most 200 ms. Heard against shown: the
// position is what was handed to the output, which holds one or two buffers
// of 64 to 100 ms before they are heard, so the sound lags by up to 200 ms.
inline constexpr double kPauseToSilencePromisedMs = 200;
inline constexpr double kHeldByTheOutputMs = 200;
inline constexpr double kMeasuringMarginMs = 50;

inline double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A child process, killed and reaped when this goes; it also dies with the
// test should the test itself die.
class Child {
public:
    // Runs argv with its output to outFd (or to logFile when outFd < 0).
    Child(const std::vector<std::string>& argv, const fs::path& logFile, int outFd = -1)
    {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) {
                _exit(127);
            }
            const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(outFd >= 0 ? outFd : log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() { Kill(SIGKILL); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] bool Running()
    {
        return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0;
    }
    void Kill(int signal)
    {
        if (pid_ > 0) {
            kill(pid_, signal);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// Runs argv to its end; true when it exited with 0.
inline bool RunToEnd(const std::vector<std::string>& argv, const fs::path& logFile)
{
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum class ServerKind {
    PulseAudio,
    PipeWire,       // reached through its PulseAudio front
    PipeWireNative, // the PulseAudio front hidden from the device
};

// A sound server in its own runtime folder, seen by this process alone
// through the variables its clients read. A null sink is the default output.
class SoundServer {
public:
    SoundServer(ServerKind kind, const ScratchDir& scratch) : kind_(kind), dir_(scratch.Path())
    {
        fs::create_directories(dir_ / "run");
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("PULSE_RUNTIME_PATH", (dir_ / "run" / "pulse").c_str(), 1);
        // A client must never start a server of its own.
        const fs::path clientConf = dir_ / "client.conf";
        std::ofstream(clientConf) << "autospawn = no\n";
        setenv("PULSE_CLIENTCONFIG", clientConf.c_str(), 1);
        unsetenv("PULSE_SERVER");
        unsetenv("SDL_AUDIODRIVER");
        if (kind_ == ServerKind::PipeWireNative) {
            // The test's own tools name the front's socket themselves.
            setenv("PULSE_SERVER", ("unix:" + (dir_ / "nowhere").string()).c_str(), 1);
        }
        if (kind_ != ServerKind::PulseAudio) {
            const fs::path conf = dir_ / "config" / "pipewire" / "pipewire.conf.d";
            fs::create_directories(conf);
            // The graph at PipeWire's own default pace, 1024 frames (21 ms) a
            // cycle. The test's pacat and parec ask for 10 ms, which would run
            // it at 256 frames, and SDL's PipeWire driver, which fills its
            // next buffer only when the graph asks for it, then has 5 ms to
            // answer: on a loaded machine it misses cycles, and the recording
            // holds gaps of silence and lost sound that no listener of a
            // desktop's server would hear.
            std::ofstream(conf / "quantum.conf") << "context.properties = { default.clock.min-quantum = 1024 }\n";
            std::ofstream(conf / "null-sink.conf") << R"(context.objects = [
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = "null"
            media.class = "Audio/Sink"
            audio.position = [ FL FR ]
            monitor.channel-volumes = true
        }
    }
]
)";
            setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir_ / "run" / "bus").string()).c_str(), 1);
        }
    }

    // Starts the server and waits until it answers; false, with what did not
    // come in Failure(), when it does not within its deadline.
    [[nodiscard]] bool Start()
    {
        failure_.clear();
        const fs::path log = dir_ / "server.log";
        if (kind_ == ServerKind::PulseAudio) {
            // As root it also wants --system=false; it exits on nothing.
            processes_.push_back(std::make_unique<Child>(
                std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                         "--system=false", "--disallow-exit", "--disallow-module-loading",
                                         "-L", "module-null-sink sink_name=null", "-L",
                                         "module-native-protocol-unix", "--log-target=stderr"},
                log));
        } else {
            // WirePlumber, which links streams to the sink, needs a session bus.
            for (const char* program : {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse"}) {
                std::vector<std::string> argv{program};
                if (std::string(program) == "dbus-daemon") {
                    argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--address=" + std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS"))};
                }
                processes_.push_back(std::make_unique<Child>(argv, log));
                if (std::string(program) == "dbus-daemon" || std::string(program) == "pipewire") {
                    const fs::path socket = std::string(program) == "pipewire" ? dir_ / "run" / "pipewire-0"
                                                                               : dir_ / "run" / "bus";
                    if (!WaitUntil([&] { return fs::exists(socket); }, 5s)) {
                        failure_ = socket.string() + " did not appear within 5 s";
                        return false;
                    }
                }
            }
        }
        // Ready once the null sink is the default output.
        if (!WaitUntil(
                [&] {
                    return RunToEnd({"sh", "-c", "pactl " + ToolServer() + " info | grep -q 'Default Sink: null$'"},
                                    dir_ / "pactl.log");
                },
                10s)) {
            failure_ = "the null sink was not the default output within 10 s";
            return false;
        }
        // An idle null sink plays in blocks of two seconds, and a stream that
        // comes then can wait that long for its first turn. A quiet stream of
        // its own keeps it running at a few milliseconds, as a sound card
        // would be; its first block has to play out before that holds.
        processes_.push_back(std::make_unique<Child>(
            std::vector<std::string>{"pacat", ToolServer(), "--latency-msec=10", "--format=s16le", "--rate=44100", "--channels=2",
                                     "--raw", "/dev/zero"},
            log));
        if (!WaitUntil(
                [&] {
                    return RunToEnd({"sh", "-c",
                                     "pactl " + ToolServer()
                                         + " list sinks | awk '/^[[:space:]]+Latency:/ {exit !($2 < 50000)}'"},
                                    dir_ / "pactl.log");
                },
                4s)) {
            failure_ = "the null sink's latency did not fall below 50 ms within 4 s";
            return false;
        }
        return true;
    }

    [[nodiscard]] const std::string& Failure() const { return failure_; }

    // Ends it the hard way, as a crash or an update would; its sockets go.
    void Kill()
    {
        for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) {
            (*it)->Kill(SIGKILL);
        }
        processes_.clear();
        std::error_code ignored;
        fs::remove(dir_ / "run" / "pulse" / "native", ignored);
        fs::remove(dir_ / "run" / "pulse" / "pid", ignored);
        fs::remove(dir_ / "run" / "pipewire-0", ignored);
        fs::remove(dir_ / "run" / "pipewire-0.lock", ignored);
        fs::remove(dir_ / "run" / "bus", ignored);
    }

    // For pactl, pacat and parec: the server's PulseAudio socket.
    [[nodiscard]] std::string ToolServer() const { return "--server=unix:" + (dir_ / "run" / "pulse" / "native").string(); }

    ~SoundServer() { Kill(); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

private:
    ServerKind kind_;
    fs::path dir_;
    std::string failure_;
    std::vector<std::unique_ptr<Child>> processes_;
};

// What the null sink plays, read from parec as it arrives; each chunk is
// stamped with the time it came, so a sample's time is known within parec's
// short latency.
class Recording {
public:
    Recording(const std::string& server, const fs::path& log)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("pipe");
        }
        parec_ = std::make_unique<Child>(
            std::vector<std::string>{"parec", server, "--device=null.monitor", "--format=s16le", "--rate=44100",
                                     "--channels=2", "--latency-msec=10", "--raw"},
            log, fds[1]);
        close(fds[1]);
        fd_ = fds[0];
        reader_ = std::thread([this] { Read(); });
    }
    ~Recording()
    {
        parec_.reset(); // its end of the pipe closes, and the reader sees the end
        reader_.join();
        close(fd_);
    }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // RMS of what played between from and to.
    [[nodiscard]] double Rms(Clock::time_point from, Clock::time_point to) const
    {
        std::lock_guard lock(mutex_);
        const auto [first, last] = Range(from, to);
        double sum = 0;
        for (std::int64_t i = first; i < last; ++i) {
            sum += static_cast<double>(samples_[i]) * samples_[i];
        }
        return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0;
    }

    // When the last sound before the end of the recording played.
    [[nodiscard]] std::optional<Clock::time_point> LastSound() const
    {
        std::lock_guard lock(mutex_);
        for (auto i = static_cast<std::int64_t>(samples_.size()) - 1; i >= 0; --i) {
            if (samples_[i] != 0) {
                return TimeOf(i / kChannels);
            }
        }
        return std::nullopt;
    }

    // The first sound after from: its time and its first 200 ms of frames.
    struct Onset {
        Clock::time_point at;
        std::vector<std::int16_t> samples;
    };
    [[nodiscard]] std::optional<Onset> FirstSoundAfter(Clock::time_point from) const
    {
        std::lock_guard lock(mutex_);
        const auto [first, last] = Range(from, Clock::time_point::max());
        for (std::int64_t i = first; i < last; ++i) {
            if (samples_[i] != 0) {
                const std::int64_t start = i - i % kChannels;
                const std::int64_t end = std::min<std::int64_t>(last, start + kRate / 5 * kChannels);
                return Onset{TimeOf(start / kChannels), {samples_.begin() + start, samples_.begin() + end}};
            }
        }
        return std::nullopt;
    }

    // The first frames frames after from that sound throughout: no break of
    // silence in them, as a sound path that missed its turn leaves under load.
    [[nodiscard]] std::optional<Onset> FirstWholeSoundAfter(Clock::time_point from, std::int64_t frames) const
    {
        std::lock_guard lock(mutex_);
        const auto [first, last] = Range(from, Clock::time_point::max());
        std::int64_t start = -1; // frame where the current run of sound began
        std::int64_t silent = 0; // silent frames in a row
        for (std::int64_t f = first / kChannels; f < last / kChannels; ++f) {
            const bool sounds = samples_[f * kChannels] != 0 || samples_[f * kChannels + 1] != 0;
            silent = sounds ? 0 : silent + 1;
            if (silent >= kBreakFrames) {
                start = -1;
            } else if (sounds && start < 0) {
                start = f;
            }
            if (start >= 0 && f + 1 - start >= frames) {
                return Onset{TimeOf(start), {samples_.begin() + start * kChannels, samples_.begin() + (f + 1) * kChannels}};
            }
        }
        return std::nullopt;
    }

    bool WaitForData(std::chrono::milliseconds deadline)
    {
        return WaitUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return !chunks_.empty();
            },
            deadline);
    }

    bool WaitForSound(Clock::time_point from, std::chrono::milliseconds deadline)
    {
        return WaitUntil([&] { return FirstSoundAfter(from).has_value(); }, deadline);
    }

private:
    void Read()
    {
        std::vector<char> buffer(4096);
        std::vector<char> carry;
        for (;;) {
            const ssize_t got = read(fd_, buffer.data(), buffer.size());
            if (got <= 0) {
                return;
            }
            const Clock::time_point now = Clock::now();
            carry.insert(carry.end(), buffer.begin(), buffer.begin() + got);
            const std::size_t whole = carry.size() / (2 * kChannels) * (2 * kChannels);
            std::lock_guard lock(mutex_);
            const std::size_t old = samples_.size();
            samples_.resize(old + whole / 2);
            std::memcpy(samples_.data() + old, carry.data(), whole);
            carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(whole));
            chunks_.push_back({static_cast<std::int64_t>(samples_.size()) / kChannels, now});
        }
    }

    // The time frame played: the arrival of its chunk less what followed it.
    [[nodiscard]] Clock::time_point TimeOf(std::int64_t frame) const
    {
        const auto chunk = std::lower_bound(chunks_.begin(), chunks_.end(), frame + 1,
                                            [](const Chunk& c, std::int64_t f) { return c.endFrame < f; });
        const Chunk& c = chunk == chunks_.end() ? chunks_.back() : *chunk;
        return c.arrived - std::chrono::microseconds((c.endFrame - frame) * 1'000'000 / kRate);
    }

    // Sample indexes of the frames played between from and to.
    [[nodiscard]] std::pair<std::int64_t, std::int64_t> Range(Clock::time_point from, Clock::time_point to) const
    {
        std::int64_t first = 0;
        std::int64_t last = 0;
        const auto frames = static_cast<std::int64_t>(samples_.size()) / kChannels;
        // Frames come in order, so their times rise: two binary searches.
        std::int64_t lo = 0, hi = frames;
        while (lo < hi) {
            const std::int64_t mid = (lo + hi) / 2;
            (TimeOf(mid) < from ? lo = mid + 1 : hi = mid);
        }
        first = lo;
        hi = frames;
        while (lo < hi) {
            const std::int64_t mid = (lo + hi) / 2;
            (TimeOf(mid) < to ? lo = mid + 1 : hi = mid);
        }
        last = lo;
        return {first * kChannels, last * kChannels};
    }

    struct Chunk {
        std::int64_t endFrame;
        Clock::time_point arrived;
    };
    std::unique_ptr<Child> parec_;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::vector<Chunk> chunks_;
};

// Whether frames [from, to) of samples sound throughout (see kBreakFrames).
inline bool SoundsThroughout(const std::vector<std::int16_t>& samples, std::int64_t from, std::int64_t to)
{
    std::int64_t silent = 0;
    if (to * kChannels > static_cast<std::int64_t>(samples.size())) {
        return false;
    }
    for (std::int64_t f = from; f < to; ++f) {
        const bool sounds = samples[f * kChannels] != 0 || samples[f * kChannels + 1] != 0;
        silent = sounds ? 0 : silent + 1;
        if (silent >= kBreakFrames) {
            return false;
        }
    }
    return true;
}

// How far the first frames of heard are from the song's frames from at on:
// the root of the squared differences over that of heard. Sound heard whole
// is within a few hundredths of the song it came from; sound that lost a
// piece on the way, or is another part of the song, is near 1 or above.
inline double MatchError(const DecodedSong& song, const std::vector<std::int16_t>& heard, std::int64_t at,
                         std::int64_t frames)
{
    double error = 0;
    double level = 0;
    for (std::int64_t i = 0; i < frames * kChannels; ++i) {
        const double h = heard[static_cast<std::size_t>(i)];
        const double d = static_cast<double>(song.samples[static_cast<std::size_t>(at * kChannels + i)]) - h;
        error += d * d;
        level += h * h;
    }
    return level > 0 ? std::sqrt(error / level) : 1;
}

// The frame of the song whose sound matches these samples best, searched
// around the expected frame.
inline std::int64_t WhereInSong(const DecodedSong& song, const std::vector<std::int16_t>& heard, std::int64_t expected)
{
    const std::int64_t frames = std::min<std::int64_t>(1024, static_cast<std::int64_t>(heard.size()) / kChannels);
    std::int64_t best = -1;
    double bestError = 0;
    const std::int64_t from = std::max<std::int64_t>(0, expected - kRate * 2);
    const std::int64_t to = std::min(song.Frames() - frames, expected + kRate * 2);
    for (std::int64_t at = from; at < to; ++at) {
        double error = 0;
        for (std::int64_t i = 0; i < frames * kChannels && (best < 0 || error < bestError); ++i) {
            const double d = static_cast<double>(song.samples[at * kChannels + i]) - heard[i];
            error += d * d;
        }
        if (best < 0 || error < bestError) {
            best = at;
            bestError = error;
        }
    }
    return best;
}

// 20 s of noisy tones at 44.1 kHz, the rate the recording takes, as an MP3
// in dir; false when sox or lame fail.
inline bool MakeToneSong(const fs::path& dir, const fs::path& song)
{
    const fs::path wav = dir / "tone20.wav";
    return RunToEnd({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "20", "sine",
                     "440", "sine", "660", "synth", "pinknoise", "mix", "vol", "0.4"},
                    dir / "make.log")
        && RunToEnd({"lame", "--quiet", "--cbr", "-b", "192", wav.string(), song.string()}, dir / "make.log");
}

} // namespace sound_server
