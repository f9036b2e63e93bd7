// XTest holds Control+Space; the text must land in a GTK window of another
// process.
#include "dictation_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::dictation::DesktopDictation;
using orvane::testing::dictation::own_capture_open;

TEST_F(DesktopDictation, HeldShortcutPutsTheAnswerIntoTheFocusedWindowOfAnotherProcess) {
    const std::string answer = "你好世界 hello world";
    start(answer);
    orvane::testing::TextTarget target;
    keyboard.hold_control_space(3s);
    EXPECT_TRUE(target.wait_for_text(answer, 15s)) << "got: " << target.text();
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 1; }, 10s));
    const auto entry = orvane::history::history_get_recent(*state->history, 1).at(0);
    EXPECT_EQ(entry.transcript, "你好世界 hello world");
    EXPECT_EQ(entry.response_text, answer);
    EXPECT_EQ(app->events_named("history-updated").size(), 1u);

    const auto stats = svc->stats();
    ASSERT_TRUE(stats.last_context.has_value());
    EXPECT_EQ(stats.last_context->at("audio_context").at("encoding"), "opus");
    EXPECT_EQ(stats.last_context->at("asr_context").at("language"), "zh");
    // 3 s of 20 ms frames from the recorder start to the release.
    EXPECT_GE(stats.binary_messages, 120u);
    EXPECT_EQ(stats.decode_errors, 0u);
    EXPECT_GT(stats.decoded_samples, 16000u * 2);
    ASSERT_EQ(stats.binary_before_stop.size(), 1u);
    EXPECT_EQ(stats.binary_before_stop[0], stats.binary_messages);
    EXPECT_TRUE(orvane::testing::eventually([] { return !own_capture_open(); }, 5s));
}

}  // namespace
