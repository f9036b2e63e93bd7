// A PCM dictation on the real capture stack: every sample the microphone
// delivered while recording reaches the service, the first 100 ms and the
// blocks that waited in the pipeline before the forwarding began included;
// and the next PCM dictation after it succeeds.
#include <atomic>

#include "dictation_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::dictation::DesktopDictation;
namespace platform = orvane::platform;

// Counts the samples of every block the real device delivers while the
// recorder records. The device is opened at 16 kHz mono, so the recorder
// passes each block on as it came (no resampling) and the count is exact.
struct SampleCount {
    std::atomic<std::size_t> samples{0};
    std::function<bool()> recording;
};

class CountingDevice final : public platform::InputDevice {
  public:
    CountingDevice(std::shared_ptr<platform::InputDevice> inner, std::shared_ptr<SampleCount> count)
        : inner_(std::move(inner)), count_(std::move(count)) {}
    orvane::core::Result<std::string> name() const override { return inner_->name(); }
    orvane::core::Result<platform::InputConfig> default_input_config() const override {
        auto config = inner_->default_input_config();
        if (!config.ok()) return config;
        auto mono = config.value();
        mono.channels = 1;
        mono.sample_rate = 16000;
        mono.sample_format = platform::SampleFormat::I16;
        return mono;
    }
    orvane::core::Result<std::unique_ptr<platform::InputStream>> build_input_stream(
        const platform::StreamConfig& config, platform::SampleFormat format,
        platform::DataCallback on_data, platform::ErrorCallback on_error) override {
        return inner_->build_input_stream(
            config, format,
            [count = count_, on_data = std::move(on_data)](const platform::SampleBlock& block) {
                // The recorder drops what comes after its stop: so does the count.
                const bool counted = count->recording && count->recording();
                on_data(block);
                if (!counted) return;
                std::visit([&](const auto& span) { count->samples += span.size(); }, block);
            },
            std::move(on_error));
    }

  private:
    std::shared_ptr<platform::InputDevice> inner_;
    std::shared_ptr<SampleCount> count_;
};

class CountingHost final : public platform::AudioHost {
  public:
    CountingHost(std::shared_ptr<platform::AudioHost> inner, std::shared_ptr<SampleCount> count)
        : inner_(std::move(inner)), count_(std::move(count)) {}
    std::shared_ptr<platform::InputDevice> default_input_device() override {
        auto device = inner_->default_input_device();
        return device ? std::make_shared<CountingDevice>(std::move(device), count_) : nullptr;
    }
    orvane::core::Result<std::vector<std::shared_ptr<platform::InputDevice>>> input_devices()
        override {
        auto devices = inner_->input_devices();
        if (!devices.ok()) return devices;
        std::vector<std::shared_ptr<platform::InputDevice>> out;
        for (auto& device : devices.value())
            out.push_back(std::make_shared<CountingDevice>(device, count_));
        return out;
    }
    bool refresh_devices() override { return inner_->refresh_devices(); }

  private:
    std::shared_ptr<platform::AudioHost> inner_;
    std::shared_ptr<SampleCount> count_;
};

TEST_F(DesktopDictation, EveryCapturedPcmSampleReachesTheService) {
    auto count = std::make_shared<SampleCount>();
    pcm = true;
    wrap_host = [count](std::shared_ptr<platform::AudioHost> real) {
        return std::make_shared<CountingHost>(std::move(real), count);
    };
    ASSERT_NO_FATAL_FAILURE(start("你好世界 hello world"));
    {
        std::lock_guard lock(state->recorder->mutex);
        count->recording = [recorder = std::weak_ptr(state->recorder->recorder)] {
            const auto held = recorder.lock();
            return held && held->is_recording();
        };
    }
    keyboard.hold_control_space(2s);
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 1; }, 15s));

    const auto stats = svc->stats();
    ASSERT_TRUE(stats.last_context.has_value());
    EXPECT_EQ(stats.last_context->at("audio_context").at("encoding"), "pcm_16bit");
    // Most of the 2 s hold was recorded, and not a sample of it was lost.
    EXPECT_GT(count->samples.load(), 16000u);
    EXPECT_EQ(stats.decoded_samples, count->samples.load());
    ASSERT_EQ(stats.binary_before_stop.size(), 1u);
    EXPECT_EQ(stats.binary_before_stop[0], stats.binary_messages);

    // And the next PCM dictation puts its answer into the user's window.
    orvane::testing::TextTarget target;
    keyboard.hold_control_space(1s);
    EXPECT_TRUE(target.wait_for_text("你好世界 hello world", 15s)) << "got: " << target.text();
    EXPECT_TRUE(orvane::testing::eventually([&] { return history_size() == 2; }, 10s));
}

}  // namespace
