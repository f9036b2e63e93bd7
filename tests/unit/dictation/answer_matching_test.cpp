// Which dictation an answer of the service belongs to: the oldest one still
// waiting on the connection, or with none waiting the one that records over
// it. A dictation has at most one answer. One the time-out gave up ends its
// connection, so nothing sent on it later can be taken for the answer of
// the next dictation, which connects anew and gets its own.
#include <condition_variable>

#include "application/services/dictation_shared.hpp"
#include "fixture.hpp"
#include "text_input/text_input.hpp"

namespace dictation_test {
namespace {

using Level = spdlog::level::level_enum;

class AnswerMatching : public Dictation {
  protected:
    void SetUp() override {
        Dictation::SetUp();
        // Well above the fake service's answer on a loaded machine, and the
        // time-out comes well before the connection stops waiting.
        auto& timing = state->dictation->timing;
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
    // The time-out ended the connection: the service sees it closed and the
    // program reports it disconnected; the next press opens a new one.
    void expect_link_ended_after_time_out() {
        EXPECT_TRUE(svc.wait_until([](const auto& s) { return s.sessions_open == 0; }, 5s));
        EXPECT_TRUE(orvane::testing::eventually([&] {
            const auto all = app->events_named("connection-state-changed");
            return !all.empty() && all.back().find("\"disconnected\"") != std::string::npos;
        }));
        reconnects = true;
    }
    // The dictation fails with `message`, before its time-out could (which
    // would have shown its own error), and keeps its connection.
    void expect_failed_at_once(const std::string& message) {
        ASSERT_TRUE(wait_state("error:" + message)) << ::testing::PrintToString(states());
        ASSERT_TRUE(wait_kind(Kind::Idle, 5s));
        EXPECT_EQ(count_state("error:处理超时，未收到识别结果"), 0u)
            << ::testing::PrintToString(states());
        EXPECT_EQ(svc.stats().sessions_opened, 1u);
    }

    // Holds every insertion until the test opens the gate.
    class Gate : public orvane::text_input::TextInput {
      public:
        explicit Gate(std::shared_ptr<orvane::text_input::TextInput> inner)
            : inner_(std::move(inner)) {}
        void remember_target() override { inner_->remember_target(); }
        std::optional<orvane::network::TextContext> read_text_context() override {
            return inner_->read_text_context();
        }
        bool insert_text(std::string_view text) override {
            std::unique_lock lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return open_; });
            lock.unlock();
            return inner_->insert_text(text);
        }
        bool wait_entered() {
            std::unique_lock lock(mutex_);
            return changed_.wait_for(lock, 10s, [&] { return entered_; });
        }
        void open() {
            std::lock_guard lock(mutex_);
            open_ = true;
            changed_.notify_all();
        }

      private:
        std::shared_ptr<orvane::text_input::TextInput> inner_;
        std::mutex mutex_;
        std::condition_variable changed_;
        bool entered_ = false;
        bool open_ = false;
    };
    std::shared_ptr<Gate> gate_insertion() {
        auto gate = std::make_shared<Gate>(text);
        std::lock_guard lock(state->text_input->mutex);
        state->text_input->input = gate;
        return gate;
    }

    // The first dictation's connection ended: the next one opened its own.
    bool reconnects = false;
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
    const auto sessions = svc.stats().sessions_opened;
    svc.set_answer_stops(true);
    dictate();
    auto inserted = GetParam().inserted;
    inserted.push_back("你好，世界。");
    EXPECT_EQ(text->inserted(), inserted);
    auto entries = GetParam().history;
    entries.push_back("你好世界|你好，世界。");
    EXPECT_EQ(history(), entries);
    EXPECT_EQ(svc.stats().sessions_opened, sessions + (reconnects ? 1u : 0u));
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
    // The first dictation times out with its error and its connection ends:
    // whatever the service would still send on it never reaches the
    // program, and the next press connects anew.
    {"late_after_time_out",
     [](AnswerMatching& t) {
         t.stop_unanswered();
         ASSERT_TRUE(t.wait_state("error:处理超时，未收到识别结果"));
         t.expect_link_ended_after_time_out();
         ASSERT_TRUE(t.wait_kind(Kind::Idle, 5s));
     },
     {},
     {}},
    // No answer ever comes for the first one: the time-out ends the link
    // long before the connection would stop waiting for it.
    {"never_answered",
     [](AnswerMatching& t) {
         const auto stopped = t.stop_unanswered();
         ASSERT_TRUE(t.wait_state("error:处理超时，未收到识别结果"));
         t.expect_link_ended_after_time_out();
         std::this_thread::sleep_until(stopped + 3s);
         EXPECT_FALSE(t.log.contains(Level::warn, "No answer for dictation 1 within 3s"));
     },
     {},
     {}},
    // An answer too large to read is dropped by the connection, so the
    // dictation times out, and the link ends with it.
    {"after_an_unreadable_answer",
     [](AnswerMatching& t) {
         t.stop_unanswered();
         t.answer("ai_complete", std::string(65537, 'x'));
         ASSERT_TRUE(t.wait_state("error:处理超时，未收到识别结果"));
         EXPECT_TRUE(t.log.contains(Level::err, "Received oversized JSON message"));
         t.expect_link_ended_after_time_out();
     },
     {},
     {}},
    // A result without a text is the dictation's answer all the same: it
    // fails at once, well before its time-out, and the link stays.
    {"null_text",
     [](AnswerMatching& t) {
         t.stop_unanswered();
         t.svc.send_text(R"({"type":"ai_complete","data":{"text":null}})");
         t.expect_failed_at_once("识别结果为空，未能输入文字");
         EXPECT_TRUE(t.log.contains(Level::warn, "AI complete without text for dictation 1"));
     },
     {},
     {}},
    {"missing_text",
     [](AnswerMatching& t) {
         t.stop_unanswered();
         t.svc.send_text(R"({"type":"ai_complete","data":{}})");
         t.expect_failed_at_once("识别结果为空，未能输入文字");
     },
     {},
     {}},
    // The service's error for a stopped dictation is shown at once.
    {"error_after_the_stop",
     [](AnswerMatching& t) {
         t.stop_unanswered();
         t.svc.send_text(R"({"type":"error","data":{"message":"识别失败"}})");
         t.expect_failed_at_once("识别失败");
     },
     {},
     {}},
    // An early result has ended the dictation; the release during its
    // insertion neither queues it for a second answer nor asks the service
    // for one, so the answers after it stay with their own dictations.
    {"early_result_then_a_release_during_its_insertion",
     [](AnswerMatching& t) {
         auto gate = t.gate_insertion();
         t.press();
         ASSERT_TRUE(t.wait_state("recording"));
         t.answer("ai_complete", "早到");
         ASSERT_TRUE(gate->wait_entered());
         t.release();
         ASSERT_TRUE(t.microphone_closed());
         std::this_thread::sleep_for(200ms);
         gate->open();
         ASSERT_TRUE(t.wait_history(1));
         ASSERT_TRUE(t.wait_kind(Kind::Idle));
         EXPECT_EQ(t.svc.stats().binary_before_stop.size(), 0u);
         EXPECT_EQ(t.count_state("processing"), 0u);
         for (const auto& s : t.states()) EXPECT_EQ(s.rfind("error:", 0), std::string::npos) << s;
         t.dictate();
     },
     {"早到", "你好，世界。"},
     {"|早到", "你好世界|你好，世界。"}},
    // A dictation still starting has sent nothing the service could answer:
    // a result then is nobody's, and the dictation goes on to its own.
    {"nobody_waiting_while_starting",
     [](AnswerMatching& t) {
         auto slow = slow_microphone(1000ms);
         slow.name = "Slow Mic";
         t.host->add_device(slow, true);
         t.press();
         ASSERT_TRUE(t.wait_state("starting"));
         ASSERT_TRUE(t.svc.wait_until([](const auto& s) { return s.sessions_open == 1; }));
         t.answer("ai_complete", "无主");
         ASSERT_TRUE(orvane::testing::eventually([&] {
             return t.log.contains(Level::warn,
                                   "answer with no dictation waiting for it: not inserted");
         }));
         ASSERT_TRUE(t.wait_state("recording"));
         std::this_thread::sleep_for(200ms);
         t.release();
         ASSERT_TRUE(t.wait_history(1));
         ASSERT_TRUE(t.wait_kind(Kind::Idle));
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
