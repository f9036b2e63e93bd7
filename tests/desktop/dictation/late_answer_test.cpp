// A dictation the service never answered in time: the user is told it was
// lost, and its connection ends with it, so nothing the service sends on it
// later can be taken for the answer of the next dictation. The next press
// connects anew, and each dictation after it gets its own answer. An answer
// the program cannot use (no text, or too large to read) fails only its own
// dictation, at once when it is recognisably that dictation's answer.
#include "answering.hpp"
#include "support/recording_states.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::TextTarget;
using orvane::testing::dictation::AnsweredDictation;

constexpr const char* kTimedOut = "error:处理超时，未收到识别结果";

class LateAnswer : public AnsweredDictation {
  protected:
    std::vector<std::string> states() const { return orvane::testing::recording_states(*app); }
    std::size_t count(const std::string& s) const {
        const auto all = states();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), s));
    }
    std::size_t errors() const {
        const auto all = states();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [](const auto& s) { return s.rfind("error:", 0) == 0; }));
    }
    bool idle() const {
        const auto all = states();
        return !all.empty() && all.back() == "idle";
    }
    bool link_ended() const {
        return svc->wait_until([](const auto& s) { return s.sessions_open == 0; }, 10s);
    }

    // One dictation the service leaves unanswered after its stop.
    void dictate_unanswered() {
        const std::size_t before = processing_announced();
        keyboard.hold_control_space(500ms);
        ASSERT_NO_FATAL_FAILURE(await_processing(before));
    }

    // Three dictations, each answered with a text of its own, each typed
    // once into the target, and no error among them.
    void three_dictations_get_their_own_answers(TextTarget& target) {
        const auto errors_before = errors();
        for (const std::string answer : {"第一个回答", "第二个回答", "第三个回答"}) {
            SCOPED_TRACE(answer);
            target.clear();
            const auto histories = history_size();
            ASSERT_NO_FATAL_FAILURE(dictate(answer));
            EXPECT_TRUE(target.wait_for_text(answer, 10s)) << "got: " << target.text();
            ASSERT_TRUE(
                orvane::testing::eventually([&] { return history_size() == histories + 1; }, 10s));
            ASSERT_TRUE(orvane::testing::eventually([&] { return idle(); }, 5s));
            EXPECT_EQ(target.text(), answer);
            EXPECT_EQ(orvane::history::history_get_recent(*state->history, 1).at(0).response_text,
                      answer);
        }
        EXPECT_EQ(errors(), errors_before) << ::testing::PrintToString(states());
    }
};

TEST_F(LateAnswer, ATimedOutDictationEndsItsLinkAndTheNextPressConnectsAnew) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    state->dictation->timing.processing_timeout = 2s;
    TextTarget target;

    ASSERT_NO_FATAL_FAILURE(dictate_unanswered());
    ASSERT_TRUE(orvane::testing::eventually([&] { return count(kTimedOut) == 1; }, 10s));
    // The link is gone before the next press: its late answer has no way in.
    EXPECT_TRUE(link_ended());
    ASSERT_TRUE(orvane::testing::eventually([&] { return idle(); }, 5s));

    ASSERT_NO_FATAL_FAILURE(three_dictations_get_their_own_answers(target));
    EXPECT_EQ(svc->stats().sessions_opened, 2u);
    EXPECT_EQ(history_size(), 3u);
    // Every dictation told the service it was over.
    EXPECT_EQ(svc->stats().binary_before_stop.size(), 4u);
}

struct Failing {
    const char* name;
    std::string message;
    // What the dictation shows; the time-out's error when the answer could
    // not be told apart from any other message.
    std::string error;
    bool link_ends;
};

class FailingAnswer : public LateAnswer, public ::testing::WithParamInterface<Failing> {};

TEST_P(FailingAnswer, FailsOnlyItsOwnDictation) {
    ASSERT_NO_FATAL_FAILURE(start_silent());
    // The program's own time-out: a failure that came at once shows before it.
    state->dictation->timing.processing_timeout = 10s;
    TextTarget target;

    ASSERT_NO_FATAL_FAILURE(dictate_unanswered());
    svc->send_text(GetParam().message);
    ASSERT_TRUE(
        orvane::testing::eventually([&] { return errors() == 1; }, GetParam().link_ends ? 20s : 8s))
        << ::testing::PrintToString(states());
    EXPECT_EQ(count(GetParam().error), 1u) << ::testing::PrintToString(states());
    if (GetParam().link_ends) EXPECT_TRUE(link_ended());
    ASSERT_TRUE(orvane::testing::eventually([&] { return idle(); }, 5s));
    EXPECT_TRUE(target.text().empty()) << target.text();
    EXPECT_EQ(history_size(), 0u);

    ASSERT_NO_FATAL_FAILURE(three_dictations_get_their_own_answers(target));
    EXPECT_EQ(svc->stats().sessions_opened, GetParam().link_ends ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FailingAnswer,
    ::testing::Values(Failing{"null_text", R"({"type":"ai_complete","data":{"text":null}})",
                              "error:识别结果为空，未能输入文字", false},
                      Failing{"oversized",
                              nlohmann::json{{"type", "ai_complete"},
                                             {"data", {{"text", std::string(65537, 'a')}}}}
                                  .dump(),
                              kTimedOut, true},
                      // The service's own error for a stopped dictation.
                      Failing{"error_after_the_stop",
                              R"({"type":"error","data":{"message":"识别失败"}})", "error:识别失败",
                              false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
