// SdlAudio's choice of SDL's drivers (sdl_drivers.h), against a stand-in for SDL: each
// platform's drivers in its order, a device that comes after the song has
// started and is heard within a second, and the reason logged for the
// silence. The device runs by a clock the test moves; the stand-in pulls when
// the test says.
#include "playback/sdl_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.h"
#include "playback/playback_device.h"
#include "support/test_audio.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

// SDL's audio as far as SdlAudio sees it: drivers that start or not, and a
// default device that opens through some of them once it is there.
struct SdlWorld {
    std::vector<std::string> order; // SDL's own order, for Init(nullptr)
    std::set<std::string> starting; // drivers whose Init succeeds
    std::set<std::string> opening;  // drivers that open the device once it is there
    bool deviceThere = false;
    std::string running;            // empty: none
    std::vector<std::string> inits; // every Init, "" for SDL's own choice

    struct Device {
        AudioSource* source = nullptr;
        AudioFormat format;
        std::mutex pulls; // held through a pull; guards paused
        bool paused = true;
    };
    std::map<std::uint32_t, std::shared_ptr<Device>> devices;
    std::uint32_t lastId = 0;
    std::string error;
    mutable std::mutex mutex; // the closer's thread closes devices
};

class StandInSdl final : public SdlAudioCalls {
public:
    explicit StandInSdl(std::shared_ptr<SdlWorld> world) : w_(std::move(world)) {}

    bool Init(const char* driver) override
    {
        std::lock_guard lock(w_->mutex);
        w_->inits.emplace_back(driver != nullptr ? driver : "");
        w_->devices.clear();
        w_->running.clear();
        if (driver == nullptr) {
            for (const std::string& name : w_->order) {
                if (w_->starting.count(name) != 0) {
                    w_->running = name;
                    return true;
                }
            }
            w_->error = "no driver starts";
            return false;
        }
        if (w_->starting.count(driver) == 0) {
            w_->error = std::string(driver) + " does not start";
            return false;
        }
        w_->running = driver;
        return true;
    }
    void Quit() override
    {
        std::lock_guard lock(w_->mutex);
        w_->devices.clear();
        w_->running.clear();
    }
    [[nodiscard]] const char* CurrentDriver() const override
    {
        std::lock_guard lock(w_->mutex);
        return w_->running.empty() ? nullptr : w_->running.c_str();
    }
    [[nodiscard]] std::uint32_t OpenDefault(const AudioFormat& format, AudioSource& source) override
    {
        std::lock_guard lock(w_->mutex);
        if (w_->running.empty() || !w_->deviceThere || w_->opening.count(w_->running) == 0) {
            w_->error = w_->running + ": no audio device";
            return 0;
        }
        auto device = std::make_shared<SdlWorld::Device>();
        device->source = &source;
        device->format = format;
        w_->devices[++w_->lastId] = std::move(device);
        return w_->lastId;
    }
    void Close(std::uint32_t device) override
    {
        std::lock_guard lock(w_->mutex);
        w_->devices.erase(device);
    }
    void SetPaused(std::uint32_t device, bool paused) override
    {
        if (const auto d = Find(device)) {
            std::lock_guard pulls(d->pulls);
            d->paused = paused;
        }
    }
    [[nodiscard]] DeviceStatus Status(std::uint32_t device) const override
    {
        const auto d = Find(device);
        if (!d) {
            return DeviceStatus::Stopped;
        }
        std::lock_guard pulls(d->pulls);
        return d->paused ? DeviceStatus::Paused : DeviceStatus::Playing;
    }
    void Lock(std::uint32_t device) override { Find(device)->pulls.lock(); }
    void Unlock(std::uint32_t device) override { Find(device)->pulls.unlock(); }
    [[nodiscard]] std::string Error() const override
    {
        std::lock_guard lock(w_->mutex);
        return w_->error;
    }

private:
    [[nodiscard]] std::shared_ptr<SdlWorld::Device> Find(std::uint32_t device) const
    {
        std::lock_guard lock(w_->mutex);
        const auto it = w_->devices.find(device);
        return it == w_->devices.end() ? nullptr : it->second;
    }

    std::shared_ptr<SdlWorld> w_;
};

// One pull of 100 ms from the open device, as its thread would: its RMS, or
// -1 when no device is open and playing.
double Pull(SdlWorld& w)
{
    std::shared_ptr<SdlWorld::Device> device;
    {
        std::lock_guard lock(w.mutex);
        if (w.devices.size() != 1) {
            return -1;
        }
        device = w.devices.begin()->second;
    }
    std::lock_guard pulls(device->pulls);
    if (device->paused) {
        return -1;
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(device->format.rate / 10 * device->format.channels));
    device->source->Fill(samples);
    double sum = 0;
    for (const std::int16_t s : samples) {
        sum += static_cast<double>(s) * s;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<std::string> logged;

TEST(Drivers, DeviceThatComesLaterIsHeardWithinASecond)
{
    SetLogSink([](LogArea, std::string_view message) { logged.emplace_back(message); });
    SetEnvironment("SDL_AUDIODRIVER", "");
    // No PipeWire socket: where it matters, the retries go to PulseAudio alone.
    SetEnvironment("PIPEWIRE_REMOTE", "/nonexistent/pipewire-0");
    const std::vector<std::string> windowsOrder{"wasapi", "directsound", "winmm", "disk", "dummy"};
    const std::vector<std::string> linuxOrder{"pulseaudio", "alsa", "sndio", "pipewire", "jack", "disk", "dummy"};
    const struct {
        const char* what;
        SdlDriverPlatform platform;
        std::vector<std::string> order;
        std::set<std::string> starting;      // before the device comes
        std::set<std::string> startingLater; // once it is there
        std::set<std::string> opening;
        const char* firstFailure; // the reason logged
        const char* heardThrough;
    } cases[] = {
        {"Windows: a headset plugged in after the song started", SdlDriverPlatform::Windows, windowsOrder,
         {"wasapi", "directsound", "winmm"}, {"wasapi", "directsound", "winmm"}, {"wasapi", "directsound", "winmm"},
         "wasapi: no audio device", "wasapi"},
        {"Windows: no WASAPI, a device comes for DirectSound", SdlDriverPlatform::Windows, windowsOrder,
         {"directsound", "winmm"}, {"directsound", "winmm"}, {"directsound", "winmm"}, "wasapi does not start",
         "directsound"},
        {"Linux: the sound server starts after the song, ALSA has no card", SdlDriverPlatform::Linux, linuxOrder,
         {"alsa"}, {"pulseaudio", "alsa"}, {"pulseaudio"}, "alsa: no audio device", "pulseaudio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logged.clear();
        auto world = std::make_shared<SdlWorld>();
        world->order = c.order;
        world->starting = c.starting;
        world->opening = c.opening;
        TestClock clock;
        PlaybackDevice device(clock.Source(),
                              std::make_unique<SdlAudio>(std::make_unique<StandInSdl>(world), c.platform));
        ASSERT_TRUE(device.Open(SongPath("cbr128.mp3")));
        EXPECT_FALSE(device.HasOutput());
        ASSERT_TRUE(device.Play(0));

        // The window's timer, ten times a second here, while there is no device.
        for (int i = 0; i < 20; ++i) {
            clock.Advance(100ms);
            device.CheckOutput();
        }
        EXPECT_FALSE(device.HasOutput());
        {
            std::lock_guard lock(world->mutex);
            world->deviceThere = true;
            world->starting = c.startingLater;
        }
        auto heardAfter = 0ms;
        bool heard = false;
        for (; heardAfter <= 1100ms && !heard; heardAfter += 100ms) {
            clock.Advance(100ms);
            device.CheckOutput();
            heard = Pull(*world) > 500;
        }
        EXPECT_TRUE(heard) << "nothing heard within 1.1 s of the device coming; drivers started: "
                           << testing::PrintToString(world->inits);
        EXPECT_EQ(device.GetState(), PlaybackState::Playing);
        {
            std::lock_guard lock(world->mutex);
            EXPECT_EQ(world->running, c.heardThrough);
        }
        ASSERT_EQ(logged.size(), 1U) << testing::PrintToString(logged);
        EXPECT_NE(logged[0].find(c.firstFailure), std::string::npos)
            << "logged: " << logged[0] << "\nthe first failure: " << c.firstFailure;
    }
    SetLogSink(nullptr);
}

} // namespace
