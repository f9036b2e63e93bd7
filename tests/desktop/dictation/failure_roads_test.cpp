// The roads out of a dictation on the private desktop, each followed by a
// held shortcut whose answer lands in the window of another process, with
// no capture stream of ours left open at the sound server in between.
#include <nlohmann/json.hpp>

#include "application/services/settings_service.hpp"
#include "dictation_fixture.hpp"
#include "support/recording_states.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::testing::TextTarget;
using orvane::testing::dictation::DesktopDictation;
using orvane::testing::dictation::own_capture_open;

const std::string kAnswer = "你好世界 hello world";

class FailureRoads : public DesktopDictation {
  protected:
    // A test that stopped half-way must not leave the combination held.
    void TearDown() override {
        let_go();
        DesktopDictation::TearDown();
    }

    // "state" (":message" for an error) of every recording-state-changed so far.
    std::vector<std::string> states() const { return orvane::testing::recording_states(*app); }
    std::size_t count_state(const std::string& s) const {
        const auto all = states();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), s));
    }
    std::size_t count_errors() const {
        const auto all = states();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(),
                          [](const std::string& s) { return s.rfind("error:", 0) == 0; }));
    }
    bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = 10s) {
        return orvane::testing::eventually(pred, limit);
    }
    bool capture_closed() {
        return wait_for([] { return !own_capture_open(); }, 5s);
    }

    void hold_down() {
        keyboard.key(XK_Control_L, true);
        keyboard.key(XK_space, true);
    }
    void let_go() {
        keyboard.key(XK_space, false);
        keyboard.key(XK_Control_L, false);
    }

    // A whole dictation by the held shortcut; its answer must arrive.
    void dictate(TextTarget& target) {
        target.clear();
        const auto before = history_size();
        keyboard.hold_control_space(1500ms);
        EXPECT_TRUE(target.wait_for_text(kAnswer, 15s)) << "got: " << target.text();
        ASSERT_TRUE(wait_for([&] { return history_size() == before + 1; }))
            << ::testing::PrintToString(states());
        EXPECT_TRUE(capture_closed());
    }
};

// Which part notices the lost link first decides the text; either way the
// microphone closes and the next hold connects anew.
TEST_F(FailureRoads, TheLinkLostWhileRecordingThenADictationSucceeds) {
    start(kAnswer);
    TextTarget target;
    using Cut = void (orvane::testing::FakeService::*)();
    for (const Cut cut : {&orvane::testing::FakeService::drop_sessions,
                          &orvane::testing::FakeService::reset_sessions}) {
        const auto recordings = count_state("recording");
        const auto errors = count_errors();
        hold_down();
        ASSERT_TRUE(wait_for([&] { return count_state("recording") > recordings; }));
        std::this_thread::sleep_for(500ms);
        ((*svc).*cut)();
        EXPECT_TRUE(wait_for([&] { return count_errors() > errors; }))
            << ::testing::PrintToString(states());
        EXPECT_TRUE(capture_closed());
        let_go();
        dictate(target);
    }
    EXPECT_EQ(svc->stats().sessions_opened, 3u);
}

// The service's result came before the release: it completes the dictation,
// the capture ends, and the release finds nothing to stop. (Where the early
// text lands is not looked at: the held Control turns typed keys into
// shortcuts of the target.)
TEST_F(FailureRoads, AResultWhileStillHeldThenADictationSucceeds) {
    start(kAnswer);
    TextTarget target;
    hold_down();
    ASSERT_TRUE(wait_for([&] { return count_state("recording") == 1; }));
    std::this_thread::sleep_for(500ms);
    svc->send_text(R"({"type":"ai_complete","data":{"text":"早到的结果"}})");
    ASSERT_TRUE(wait_for([&] { return history_size() == 1; }));
    EXPECT_TRUE(capture_closed());
    let_go();
    dictate(target);
    EXPECT_EQ(count_errors(), 0u) << ::testing::PrintToString(states());
}

// The service's result came before the release, and the user lets go while
// it is being typed: that dictation has had its answer, so the release asks
// for none and queues nothing, and the two dictations after it are each
// typed once.
TEST_F(FailureRoads, AReleaseDuringAnEarlyResultsInsertionSpendsNoLaterAnswer) {
    start(kAnswer);
    TextTarget target;
    hold_down();
    ASSERT_TRUE(wait_for([&] { return count_state("recording") == 1; }));
    std::this_thread::sleep_for(500ms);
    const auto before = app->events_named("app-event").size();
    svc->send_text(R"({"type":"ai_complete","data":{"text":"早到的结果"}})");
    // The result is announced right before its insertion, which waits for
    // the held keys: the release comes during it.
    ASSERT_TRUE(wait_for([&] {
        const auto all = app->events_named("app-event");
        for (auto i = before; i < all.size(); ++i)
            if (all[i].find("\"ai_complete\"") != std::string::npos) return true;
        return false;
    }));
    let_go();
    ASSERT_TRUE(wait_for([&] { return history_size() == 1; }));
    EXPECT_TRUE(capture_closed());
    EXPECT_EQ(count_state("processing"), 0u) << ::testing::PrintToString(states());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        dictate(target);
        EXPECT_EQ(target.text(), kAnswer);
    }
    EXPECT_EQ(history_size(), 3u);
    EXPECT_EQ(svc->stats().stops_answered, 2u);
    EXPECT_EQ(count_errors(), 0u) << ::testing::PrintToString(states());
}

// Press and release within a few milliseconds: each tap starts a session on
// the real microphone and stops it.
TEST_F(FailureRoads, QuickTapsEachStartAndStopThenADictationSucceeds) {
    start(kAnswer);
    TextTarget target;
    for (std::size_t tap = 1; tap <= 4; ++tap) {
        SCOPED_TRACE(tap);
        hold_down();
        std::this_thread::sleep_for(20ms);
        let_go();
        ASSERT_TRUE(wait_for([&] { return history_size() == tap; }))
            << ::testing::PrintToString(states());
        EXPECT_EQ(count_state("stopping"), tap);
        EXPECT_TRUE(capture_closed());
    }
    dictate(target);
    EXPECT_EQ(count_errors(), 0u) << ::testing::PrintToString(states());
}

// The chosen microphone is not at the sound server: the default one records
// and the user is told which.
TEST_F(FailureRoads, AMissingChosenMicrophoneFallsBackWithANotice) {
    start(kAnswer);
    ASSERT_TRUE(orvane::application::services::settings_service::set_input_device(
                    *state, "Orvane Missing USB Microphone")
                    .ok());
    // Held until the session records: a release that comes while the start
    // is still running (the sound system's first probe takes seconds on a
    // busy machine) stops the dictation without the notice.
    TextTarget target;
    hold_while_recording(1s);
    EXPECT_TRUE(target.wait_for_text(kAnswer, 15s)) << "got: " << target.text();
    ASSERT_TRUE(wait_for([&] { return history_size() == 1; }));
    bool noticed = false;
    for (const auto& payload : app->events_named("app-event")) {
        const auto j = nlohmann::json::parse(payload);
        if (j.value("type", "") == "device_fallback") noticed = true;
    }
    EXPECT_TRUE(noticed);
}

}  // namespace
