// Which dictation an answer of the service belongs to: the oldest one still
// waiting on the connection, or with none waiting the one that records. A
// dictation the time-out gave up keeps its late answer out of the target
// and out of the next dictation, but in the history; one whose answer never
// comes stops being waited for, so the next dictation gets its own answer.
#include "application/services/dictation_shared.hpp"
#include "fixture.hpp"

namespace dictation_test {
namespace {

using Level = spdlog::level::level_enum;

class AnswerMatching : public Dictation {
  protected:
    void SetUp() override {
        Dictation::SetUp();
        // Well above the fake service's answer on a loaded machine, and the
        // time-out comes well before the connection stops waiting.
        auto& timing = orvane::application::services::dictation_shared(*app)->timing;
        timing.processing_timeout = 2s;
        timing.answer_wait = 3s;
    }

  public:
    // A dictation stopped without an answer from the service; returns when
    // it is processing, with the moment of its stop.
    std::chrono::steady_clock::time_point stop_unanswered() {
        svc.set_answer_stops(false);
        const auto recordings = count_state("recording");
        const auto processing = count_state("processing");
        press();
        EXPECT_TRUE(wait_state("recording", recordings + 1));
        std::this_thread::sleep_for(200ms);
        release();
        const auto stopped = std::chrono::steady_clock::now();
        EXPECT_TRUE(wait_state("processing", processing + 1));
        return stopped;
    }
    void answer(const std::string& type, const std::string& text) {
        svc.send_text(nlohmann::json{{"type", type}, {"data", {{"text", text}}}}.dump());
    }
    // "transcript|response" of every history entry, oldest first.
    std::vector<std::string> history() const {
        std::vector<std::string> out;
        for (const auto& e : orvane::history::history_get_recent(*state->history, 100))
            out.insert(out.begin(), e.transcript + "|" + e.response_text);
        return out;
    }
    bool wait_history(std::size_t n) const {
        return orvane::testing::eventually([&] { return history_size() >= n; }, 10s);
    }
};

struct Case {
    const char* name;
    std::function<void(AnswerMatching&)> script;
    std::vector<std::string> inserted;  // before the closing dictation's text
    std::vector<std::string> history;   // oldest first, before the closing dictation's entry
};

class AnswersFindTheirDictation : public AnswerMatching,
                                  public ::testing::WithParamInterface<Case> {};

TEST_P(AnswersFindTheirDictation, AndTheNextDictationGetsItsOwn) {
    GetParam().script(*this);
    if (HasFatalFailure()) return;
    svc.set_answer_stops(true);
    dictate();
    auto inserted = GetParam().inserted;
    inserted.push_back("你好，世界。");
    EXPECT_EQ(text->inserted(), inserted);
    auto entries = GetParam().history;
    entries.push_back("你好世界|你好，世界。");
    EXPECT_EQ(history(), entries);
}

const Case kCases[] = {
    {"in_order",
     [](AnswerMatching& t) {
         t.stop_unanswered();
         t.answer("transcript", "一");
         t.answer("ai_complete", "甲");
         ASSERT_TRUE(t.wait_history(1));
         ASSERT_TRUE(t.wait_kind(Kind::Idle));
         t.stop_unanswered();
         t.answer("transcript", "二");
         t.answer("ai_delta", "乙");
         t.answer("ai_complete", "乙");
         ASSERT_TRUE(t.wait_history(2));
         ASSERT_TRUE(t.wait_kind(Kind::Idle));
     },
     {"甲", "乙"},
     {"一|甲", "二|乙"}},
    // With nothing waiting, a result ends the dictation that still records.
    {"early_result",
     [](AnswerMatching& t) {
         t.press();
         ASSERT_TRUE(t.wait_state("recording"));
         t.answer("transcript", "早");
         t.answer("ai_complete", "早到");
         ASSERT_TRUE(t.wait_history(1));
         ASSERT_TRUE(t.wait_kind(Kind::Idle));
         t.release();
         ASSERT_TRUE(t.microphone_closed());
     },
     {"早到"},
     {"早|早到"}},
    // The first dictation times out with its error; its answer comes while
    // the next one records: not typed, not shown, the recording goes on,
    // and its history entry keeps its own transcript and length.
    {"late_after_time_out",
     [](AnswerMatching& t) {
         t.stop_unanswered();
         ASSERT_TRUE(t.wait_state("error:处理超时，未收到识别结果"));
         ASSERT_TRUE(t.wait_kind(Kind::Idle, 5s));
         t.press();
         ASSERT_TRUE(t.wait_state("recording", 2));
         t.answer("transcript", "迟");
         t.answer("ai_complete", "迟到");
         ASSERT_TRUE(t.wait_history(1));
         EXPECT_EQ(t.kind(), Kind::Recording);
         EXPECT_TRUE(t.log.contains(
             Level::warn,
             "Late answer for dictation 1 after its time-out: not inserted, added to history"));
         EXPECT_TRUE(t.app_events("transcript").empty());
         EXPECT_TRUE(t.app_events("ai_complete").empty());
         const auto entry = orvane::history::history_get_recent(*t.state->history, 1).at(0);
         EXPECT_EQ(entry.duration_seconds, std::optional<std::uint64_t>(1));
         // The held dictation ends as usual, answered for itself.
         t.svc.set_answer_stops(true);
         std::this_thread::sleep_for(200ms);
         t.release();
         ASSERT_TRUE(t.wait_history(2));
         ASSERT_TRUE(t.wait_kind(Kind::Idle));
     },
     {"你好，世界。"},
     {"迟|迟到", "你好世界|你好，世界。"}},
    // No answer ever comes for the first one: once the connection stops
    // waiting for it, the next dictation's answer is its own.
    {"never_answered",
     [](AnswerMatching& t) {
         const auto stopped = t.stop_unanswered();
         ASSERT_TRUE(t.wait_state("error:处理超时，未收到识别结果"));
         ASSERT_TRUE(t.wait_kind(Kind::Idle, 5s));
         std::this_thread::sleep_until(stopped + 3s);
         t.svc.set_answer_stops(true);
         t.dictate();
         EXPECT_TRUE(t.log.contains(
             Level::warn, "No answer for dictation 1 within 3s of its stop; no longer waiting"));
     },
     {"你好，世界。"},
     {"你好世界|你好，世界。"}},
    // A transcript that came for a failed dictation stays with it.
    {"stale_transcript",
     [](AnswerMatching& t) {
         t.press();
         ASSERT_TRUE(t.wait_state("recording"));
         t.answer("transcript", "旧");
         t.svc.send_text(R"({"type":"error","data":{"message":"识别失败"}})");
         ASSERT_TRUE(t.wait_state("error:识别失败"));
         t.release();
         ASSERT_TRUE(t.wait_kind(Kind::Idle, 5s));
         ASSERT_TRUE(t.microphone_closed());
         t.stop_unanswered();
         t.answer("ai_complete", "新");
         ASSERT_TRUE(t.wait_history(1));
         ASSERT_TRUE(t.wait_kind(Kind::Idle));
     },
     {"新"},
     {"|新"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, AnswersFindTheirDictation, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dictation_test
