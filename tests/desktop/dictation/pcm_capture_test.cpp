// A PCM dictation on the real capture stack: every sample the microphone
// delivered while recording reaches the service, the first 100 ms and the
// blocks that waited in the pipeline before the forwarding began included;
// and the next PCM dictation after it succeeds.
#include "capture_count.hpp"
#include "dictation_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::dictation::CaptureCount;
using orvane::testing::dictation::CountingHost;
using orvane::testing::dictation::DesktopDictation;
namespace platform = orvane::platform;

TEST_F(DesktopDictation, EveryCapturedPcmSampleReachesTheService) {
    auto count = std::make_shared<CaptureCount>();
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
    const auto [recording_at, released_at] = hold_while_recording(2s);
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 1; }, 15s));

    const auto stats = svc->stats();
    ASSERT_TRUE(stats.last_context.has_value());
    EXPECT_EQ(stats.last_context->at("audio_context").at("encoding"), "pcm_16bit");
    // The hold was recorded, and not a sample of it was lost.
    orvane::testing::dictation::expect_capture_covers(*count, recording_at, released_at);
    EXPECT_GE(stats.decoded_samples, count->samples.load());
    EXPECT_LE(stats.decoded_samples, count->samples.load() + count->undecided.load());
    ASSERT_EQ(stats.binary_before_stop.size(), 1u);
    EXPECT_EQ(stats.binary_before_stop[0], stats.binary_messages);

    // And the next PCM dictation puts its answer into the user's window.
    orvane::testing::TextTarget target;
    keyboard.hold_control_space(1s);
    EXPECT_TRUE(target.wait_for_text("你好世界 hello world", 15s)) << "got: " << target.text();
    EXPECT_TRUE(orvane::testing::eventually([&] { return history_size() == 2; }, 10s));
}

}  // namespace
