// A dictation the service never answered in time: the user is told it was
// lost, and when its answer comes after all, during the next dictation, it
// is not typed into the user's window and leaves that dictation recording;
// it is kept in the history, and the next dictation gets its own answer.
#include "answering.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::TextTarget;
using orvane::testing::dictation::AnsweredDictation;

class LateAnswer : public AnsweredDictation {
  protected:
    std::size_t announced(const std::string& needle) const {
        std::size_t count = 0;
        for (const auto& payload : app->events_named("recording-state-changed"))
            if (payload.find(needle) != std::string::npos) ++count;
        return count;
    }
    std::string last_state() const {
        const auto all = app->events_named("recording-state-changed");
        return all.empty() ? std::string() : all.back();
    }
};

TEST_F(LateAnswer, IsNotTypedIsKeptInTheHistoryAndDoesNotEndTheNextDictation) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    orvane::application::services::dictation_shared(*app)->timing.processing_timeout = 2s;
    TextTarget target;

    // The first dictation gets no answer: its time-out shows the error.
    const std::size_t processing = processing_announced();
    keyboard.hold_control_space(500ms);
    ASSERT_NO_FATAL_FAILURE(await_processing(processing));
    ASSERT_TRUE(orvane::testing::eventually(
        [&] { return announced("处理超时，未收到识别结果") == 1; }, 10s));
    ASSERT_TRUE(orvane::testing::eventually(
        [&] { return last_state().find("\"idle\"") != std::string::npos; }, 5s));

    // Its answer arrives while the next one records.
    keyboard.key(XK_Control_L, true);
    keyboard.key(XK_space, true);
    ASSERT_TRUE(orvane::testing::eventually([&] { return announced("\"recording\"") == 2; }, 10s));
    answer_now("迟到的回答");
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 1; }, 10s));
    EXPECT_NE(last_state().find("\"recording\""), std::string::npos) << last_state();
    std::this_thread::sleep_for(300ms);
    keyboard.key(XK_space, false);
    keyboard.key(XK_Control_L, false);

    // The held dictation ends as usual and its own answer is typed.
    ASSERT_NO_FATAL_FAILURE(await_processing(processing + 1));
    answer_now("你好世界");
    EXPECT_TRUE(target.wait_for_text("你好世界", 10s)) << "got: " << target.text();
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 2; }, 10s));
    EXPECT_EQ(target.text(), "你好世界");
    const auto entries = orvane::history::history_get_recent(*state->history, 2);
    EXPECT_EQ(entries.at(0).response_text, "你好世界");
    EXPECT_EQ(entries.at(1).transcript, "迟到的回答");
    EXPECT_EQ(entries.at(1).response_text, "迟到的回答");
    EXPECT_EQ(entries.at(1).duration_seconds, std::optional<std::uint64_t>(1));
    // Both dictations told the service they were over.
    EXPECT_EQ(svc->stats().binary_before_stop.size(), 2u);
}

}  // namespace
