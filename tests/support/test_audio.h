#pragma once

// Time and sound as a test supplies them to the playback device: a clock that
// moves only when the test moves it, and outputs that pull sound only when the
// test says, on the test's own thread. With both, every position is exact.

#include "playback/audio_output.h"
#include "playback/play_clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// A clock the test moves; it starts an hour after the clock's epoch.
class TestClock {
public:
    using Clock = PlayClock::Clock;

    [[nodiscard]] ClockSource Source()
    {
        return [this] { return now_.load(); };
    }
    [[nodiscard]] Clock::time_point Now() const { return now_.load(); }
    void Advance(Clock::duration d) { now_.store(now_.load() + d); }

private:
    std::atomic<Clock::time_point> now_{Clock::time_point{} + std::chrono::hours(1)};
};

// Outputs that pull when the test says. Hand one to the device and keep a
// reference: the device owns it, the test drives it.
class TestAudio final : public AudioOutputs {
public:
    class Output final : public AudioOutput {
    public:
        Output(TestAudio& audio, const AudioFormat& format, AudioSource& source)
            : audio_(audio), format_(format), source_(source)
        {
        }
        ~Output() override
        {
            if (audio_.open_ == this)
                audio_.open_ = nullptr;
        }
        Output(const Output&) = delete;
        Output& operator=(const Output&) = delete;

        void SetPaused(bool paused) override { paused_ = paused; }
        [[nodiscard]] Status GetStatus() const override
        {
            return lost_ ? Status::Lost : paused_ ? Status::Paused : Status::Running;
        }
        void Lock() override { mutex_.lock(); }
        void Unlock() override { mutex_.unlock(); }

        [[nodiscard]] const AudioFormat& Format() const { return format_; }
        [[nodiscard]] bool Paused() const { return paused_; }

        // What a pull of frames gives: the source's sound, or silence while
        // paused (then the source is not asked), as a sound card's thread does.
        std::vector<std::int16_t> Pull(std::int64_t frames)
        {
            std::vector<std::int16_t> samples(static_cast<std::size_t>(frames * format_.channels));
            std::lock_guard lock(mutex_);
            if (!paused_ && frames > 0)
                source_.Fill(samples);
            return samples;
        }

    private:
        friend class TestAudio;
        TestAudio& audio_;
        const AudioFormat format_;
        AudioSource& source_;
        std::mutex mutex_;
        bool paused_ = true;
        bool lost_ = false;
    };

    // Whether Open gives an output now; when not, songs play silently.
    bool available = true;
    // Whether a lost output says so (else it only stops being pulled).
    bool reportsLoss = true;
    int opens = 0;  // outputs given
    int tries = 0;  // Open calls, given or not
    int closes = 0; // outputs closed
    std::vector<Attempt> attempts;

    std::unique_ptr<AudioOutput> Open(const AudioFormat& format, AudioSource& source, Attempt attempt) override
    {
        ++tries;
        attempts.push_back(attempt);
        if (!available)
            return nullptr;
        ++opens;
        auto output = std::make_unique<Output>(*this, format, source);
        open_ = output.get();
        return output;
    }
    void Close(std::unique_ptr<AudioOutput> output) override
    {
        if (!output)
            return;
        output->SetPaused(true);
        ++closes;
        output.reset();
    }
    void WaitUntilFree() const override {}
    [[nodiscard]] bool ReportsLoss() const override { return reportsLoss; }

    // The output the device holds now, or nullptr.
    [[nodiscard]] Output* Current() const { return open_; }
    // The output the device holds reports itself lost (it still pulls when the test pulls).
    void LoseOutput()
    {
        if (open_ != nullptr)
            open_->lost_ = true;
    }

    // Plays d through the open output as a sound card would: pulls d's frames
    // at once, then the clock moves on by d. Silence while paused or when no
    // output is open (then only the clock moves). d in whole milliseconds of
    // whole frames at the output's rate.
    std::vector<std::int16_t> Play(TestClock& clock, std::chrono::milliseconds d)
    {
        std::vector<std::int16_t> samples;
        if (open_ != nullptr)
            samples = open_->Pull(d.count() * open_->Format().rate / 1000);
        clock.Advance(d);
        return samples;
    }

private:
    Output* open_ = nullptr;
};
