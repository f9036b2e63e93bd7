// What the real microphone delivered while the recorder recorded: the
// samples of every block and when the first and the last block came. Opened
// at 16 kHz mono, the recorder passes each block on as it came (no
// resampling) and the count is exact; at the device's own rate, `seconds`
// says how much audio came. A test compares it with
// what the service received (every captured sample arrives) and with the
// time the blocks span (the stream had no gap: the capture was not starved).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/audio_capture.hpp"

namespace orvane::testing::dictation {

struct CaptureCount {
    using Clock = std::chrono::steady_clock;
    std::atomic<std::size_t> samples{0};
    // Samples of the block the stop came during, which the recorder may or
    // may not have taken.
    std::atomic<std::size_t> undecided{0};
    std::function<bool()> recording;
    // Samples per second of audio in the opened stream (rate × channels).
    std::atomic<double> per_second{16000.0};

    // 16 kHz samples' worth of what was counted.
    double as_16k() const { return static_cast<double>(samples.load()) / per_second * 16000.0; }

    void add(std::size_t n) {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        if (!first) first = now;
        last = now;
        samples += n;
    }
    // The time between the first and the last counted block.
    Clock::duration span() const {
        std::lock_guard lock(mutex);
        return first ? last - *first : Clock::duration::zero();
    }
    std::optional<Clock::time_point> first_block() const {
        std::lock_guard lock(mutex);
        return first;
    }
    Clock::time_point last_block() const {
        std::lock_guard lock(mutex);
        return last;
    }

    mutable std::mutex mutex;
    std::optional<Clock::time_point> first;
    Clock::time_point last;
};

class CountingDevice final : public platform::InputDevice {
  public:
    CountingDevice(std::shared_ptr<platform::InputDevice> inner,
                   std::shared_ptr<CaptureCount> count, bool mono_16k)
        : inner_(std::move(inner)), count_(std::move(count)), mono_16k_(mono_16k) {}
    core::Result<std::string> name() const override { return inner_->name(); }
    core::Result<platform::InputConfig> default_input_config() const override {
        auto config = inner_->default_input_config();
        if (!config.ok()) return config;
        if (!mono_16k_) return config;
        auto mono = config.value();
        mono.channels = 1;
        mono.sample_rate = 16000;
        mono.sample_format = platform::SampleFormat::I16;
        return mono;
    }
    core::Result<std::unique_ptr<platform::InputStream>> build_input_stream(
        const platform::StreamConfig& config, platform::SampleFormat format,
        platform::DataCallback on_data, platform::ErrorCallback on_error) override {
        count_->per_second = static_cast<double>(config.sample_rate) * config.channels;
        return inner_->build_input_stream(
            config, format,
            [count = count_, on_data = std::move(on_data)](const platform::SampleBlock& block) {
                // The recorder drops what comes after its stop: so does the
                // count. A block during which the stop came may have gone
                // either way; it is counted apart.
                const bool before = count->recording && count->recording();
                on_data(block);
                const bool after = count->recording && count->recording();
                std::size_t n = 0;
                std::visit([&](const auto& span) { n = span.size(); }, block);
                if (before && after)
                    count->add(n);
                else if (before)
                    count->undecided += n;
            },
            std::move(on_error));
    }

  private:
    std::shared_ptr<platform::InputDevice> inner_;
    std::shared_ptr<CaptureCount> count_;
    bool mono_16k_;
};

class CountingHost final : public platform::AudioHost {
  public:
    // `mono_16k`: the devices offer 16 kHz mono as their own configuration.
    CountingHost(std::shared_ptr<platform::AudioHost> inner, std::shared_ptr<CaptureCount> count,
                 bool mono_16k = true)
        : inner_(std::move(inner)), count_(std::move(count)), mono_16k_(mono_16k) {}
    std::shared_ptr<platform::InputDevice> default_input_device() override {
        auto device = inner_->default_input_device();
        return device ? std::make_shared<CountingDevice>(std::move(device), count_, mono_16k_)
                      : nullptr;
    }
    core::Result<std::vector<std::shared_ptr<platform::InputDevice>>> input_devices() override {
        auto devices = inner_->input_devices();
        if (!devices.ok()) return devices;
        std::vector<std::shared_ptr<platform::InputDevice>> out;
        for (auto& device : devices.value())
            out.push_back(std::make_shared<CountingDevice>(device, count_, mono_16k_));
        return out;
    }
    bool refresh_devices() override { return inner_->refresh_devices(); }

  private:
    std::shared_ptr<platform::AudioHost> inner_;
    std::shared_ptr<CaptureCount> count_;
    bool mono_16k_;
};

// The audio covers the hold: the stream ran from before the session was
// announced recording until the release without a gap, whatever the start
// of the capture cost on a loaded machine.
inline void expect_capture_covers(const CaptureCount& count,
                                  CaptureCount::Clock::time_point recording_at,
                                  CaptureCount::Clock::time_point released_at) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(count.first_block().has_value()) << "the microphone delivered nothing";
    const auto per_second = [](CaptureCount::Clock::duration d) {
        return static_cast<double>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) *
               16.0;
    };
    const auto samples = count.as_16k();
    // No gap: as many samples as the blocks' span lasted (a starved capture
    // loses what the sound server could not hand over).
    EXPECT_GE(samples, 0.9 * per_second(count.span())) << "span " << per_second(count.span());
    // From the announced recording to the release.
    EXPECT_GE(samples, 0.9 * per_second(released_at - recording_at));
    // The capture lasted until the release: its last block came at most a
    // block's time before it.
    EXPECT_GE(count.last_block(), released_at - 300ms);
}

}  // namespace orvane::testing::dictation
