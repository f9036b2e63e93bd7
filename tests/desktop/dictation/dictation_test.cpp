// XTest holds Control+Space; the text must land in a GTK window of another
// process.
#include "capture_count.hpp"
#include "dictation_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::dictation::DesktopDictation;
using orvane::testing::dictation::own_capture_open;

// Runs one dictation from key press to history entry, then compares the audio counted at the
// capture side with what the service decoded. The count object is shared with the wrapped audio
// host, so the test can still read it once the recording is over.
TEST_F(DesktopDictation, HeldShortcutPutsTheAnswerIntoTheFocusedWindowOfAnotherProcess) {
    const std::string answer = "你好世界 hello world";
    auto count = std::make_shared<orvane::testing::dictation::CaptureCount>();
    wrap_host = [count](std::shared_ptr<orvane::platform::AudioHost> real) {
        return std::make_shared<orvane::testing::dictation::CountingHost>(std::move(real), count,
                                                                          false);
    };
    start(answer);
    {
        // The recorder pointer is read under its mutex. The probe keeps only a weak pointer, so it
        // doesn't prolong the recorder's life and reports false once that is gone.
        std::lock_guard lock(state->recorder->mutex);
        count->recording = [recorder = std::weak_ptr(state->recorder->recorder)] {
            const auto held = recorder.lock();
            return held && held->is_recording();
        };
    }
    orvane::testing::TextTarget target;
    const auto [recording_at, released_at] = hold_while_recording(3s);
    EXPECT_TRUE(target.wait_for_text(answer, 15s)) << "got: " << target.text();
    // Fatal on failure, because at(0) below needs an entry.
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 1; }, 10s));
    const auto entry = orvane::history::history_get_recent(*state->history, 1).at(0);
    EXPECT_EQ(entry.transcript, "你好世界 hello world");
    EXPECT_EQ(entry.response_text, answer);
    EXPECT_EQ(app->events_named("history-updated").size(), 1u);

    const auto stats = svc->stats();
    ASSERT_TRUE(stats.last_context.has_value());
    EXPECT_EQ(stats.last_context->at("audio_context").at("encoding"), "opus");
    EXPECT_EQ(stats.last_context->at("asr_context").at("language"), "zh");
    // The audio covers the hold, and all of the captured audio reached the
    // service: resampled to 16 kHz, in Opus frames of 320 samples, the last
    // one padded.
    orvane::testing::dictation::expect_capture_covers(*count, recording_at, released_at);
    EXPECT_EQ(stats.decode_errors, 0u);
    const auto captured = count->as_16k();
    // One frame of slack: 3 s captured is 48000 samples, so at least 47680 must be decoded.
    EXPECT_GE(static_cast<double>(stats.decoded_samples), captured - 320);
    // Undecided audio is scaled to 16 kHz and widens the limit: 48000 at 48000 per second adds
    // 16000, plus two frames.
    EXPECT_LE(static_cast<double>(stats.decoded_samples),
              captured + count->undecided.load() / count->per_second * 16000.0 + 640);
    ASSERT_EQ(stats.binary_before_stop.size(), 1u);
    // Equal counts mean no audio message followed the stop.
    EXPECT_EQ(stats.binary_before_stop[0], stats.binary_messages);
    EXPECT_TRUE(orvane::testing::eventually([] { return !own_capture_open(); }, 5s));
}

}  // namespace
