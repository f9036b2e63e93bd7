// Dictations through the shortcut against the fake speech service: the
// normal road, the shortcut's edges, and every failure road, each followed
// by a dictation that succeeds with the microphone closed in between.
#include "fixture.hpp"
#include "platform/headless/tray_recording.hpp"

namespace dictation_test {
namespace {

using Level = spdlog::level::level_enum;

TEST_F(Dictation, HoldSpeakReleaseInsertsTheResultAndRecordsIt) {
    dictate(600ms);

    EXPECT_EQ(states(), (std::vector<std::string>{"starting", "recording", "stopping", "processing",
                                                  "idle", "idle"}));
    EXPECT_EQ(text->remember_calls(), 1);
    EXPECT_EQ(text->inserted(), (std::vector<std::string>{"你好，世界。"}));
    const auto entries = orvane::history::history_get_recent(*state->history, 10);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].transcript, "你好世界");
    EXPECT_EQ(entries[0].response_text, "你好，世界。");
    EXPECT_EQ(entries[0].app_name, "Desktop");
    EXPECT_EQ(entries[0].duration_seconds, std::optional<std::uint64_t>(1));
    EXPECT_EQ(app->events_named("history-updated").size(), 1u);
    EXPECT_EQ(app_events("transcript").size(), 1u);
    EXPECT_EQ(app_events("ai_delta").size(), 2u);
    EXPECT_EQ(app_events("ai_complete").size(), 1u);

    // The panel was shown for the dictation and hidden at its end.
    const auto requests = app->window_requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back(), (headless::WindowRequest{"hide", "main", ""}));
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(),
                            [](const auto& r) { return r.op == "show" && r.label == "main"; }));

    const auto stats = svc.stats();
    ASSERT_TRUE(stats.last_context.has_value());
    EXPECT_EQ(*stats.last_context, nlohmann::json::parse(R"({
        "audio_context": {"sample_rate": 16000, "channels": 1, "encoding": "opus", "chunk_duration_ms": 20},
        "app_context": {},
        "text_context": {"text_before_cursor": null, "text_after_cursor": null, "selected_text": null,
                         "cursor_position": 0},
        "asr_context": {"language": "zh"},
        "asr_enhancement": {"vocabulary": {"abbreviations": {}, "corrections": {}}},
        "vocabulary_context": {"corrections": {}, "abbreviations": {}}
    })"))
        << stats.last_context->dump();
    // 600 ms of 20 ms frames, less the start-up; all decodable; none after the stop.
    EXPECT_GE(stats.binary_messages, 20u);
    EXPECT_EQ(stats.decode_errors, 0u);
    ASSERT_EQ(stats.binary_before_stop.size(), 1u);
    EXPECT_EQ(stats.binary_before_stop[0], stats.binary_messages);
    EXPECT_TRUE(log.contains(Level::info, "Received JSON message: type=ai_complete"));
    EXPECT_TRUE(log.contains(Level::info, "Text inserted successfully"));
}

TEST_F(Dictation, RepeatedEdgesAreDroppedAndBusyPressesAreRefused) {
    svc.set_answer_stops(false);
    press();
    press();  // held: the desktop repeats the press
    ASSERT_TRUE(wait_state("recording"));
    release();
    release();
    ASSERT_TRUE(wait_kind(Kind::Processing));
    EXPECT_EQ(count_state("starting"), 1u);
    EXPECT_TRUE(
        log.contains(Level::debug, "[Shortcut] Ignored repeated Pressed event before release"));
    EXPECT_TRUE(log.contains(Level::debug,
                             "[Shortcut] Ignored repeated Released event without matching press"));

    // A press while the service is still working is refused with a notice.
    press();
    ASSERT_TRUE(orvane::testing::eventually([&] { return !app_events("info").empty(); }));
    EXPECT_NE(app_events("info")[0].find("处理中，请稍候"), std::string::npos);
    release();
    EXPECT_EQ(kind(), Kind::Processing);

    // Unanswered, the time-out closes the dictation; the next one works.
    ASSERT_TRUE(wait_kind(Kind::Idle, 5s));
    EXPECT_TRUE(log.contains(
        Level::warn, "Recording processing timed out after 10000ms, applying fallback close"));
    EXPECT_TRUE(microphone_closed());
    svc.set_answer_stops(true);
    dictate();
}

// Each failure road fails the session first (its text is the one shown)
// and then releases the microphone; the next dictation starts normally.
struct FailureRoad {
    const char* name;
    std::function<void(Dictation&)> fail;
    std::vector<std::string> texts;  // any one of them
};

class DictationFailure : public Dictation, public ::testing::WithParamInterface<int> {};

const std::vector<FailureRoad>& failure_roads() {
    static const std::vector<FailureRoad> roads = {
        {"service error",
         [](Dictation& d) {
             d.svc.send_text(R"({"type":"error","data":{"message":"quota exceeded"}})");
         },
         {"quota exceeded"}},
        {"service error without a message",
         [](Dictation& d) { d.svc.send_text(R"({"type":"error","data":null})"); },
         {"Unknown error"}},
        {"stream error",
         [](Dictation& d) { d.host->inject_stream_error("device unplugged"); },
         {"音频流异常: device unplugged"}},
    };
    return roads;
}

TEST_P(DictationFailure, FailsTheSessionThenClosesTheMicrophone) {
    const auto& road = failure_roads()[static_cast<std::size_t>(GetParam())];
    SCOPED_TRACE(road.name);
    press();
    ASSERT_TRUE(wait_state("recording"));
    std::this_thread::sleep_for(200ms);
    road.fail(*this);
    ASSERT_TRUE(wait_kind(Kind::Error)) << ::testing::PrintToString(states());
    EXPECT_TRUE(microphone_closed());
    const auto all = states();
    std::vector<std::string> errors;
    for (const auto& s : all)
        if (s.rfind("error:", 0) == 0) errors.push_back(s.substr(6));
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(all);
    EXPECT_NE(std::find(road.texts.begin(), road.texts.end(), errors[0]), road.texts.end())
        << errors[0];
    release();
    ASSERT_TRUE(wait_kind(Kind::Idle, 5s));
    EXPECT_TRUE(text->inserted().empty());
    dictate();
    EXPECT_EQ(text->inserted().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Roads, DictationFailure, ::testing::Range(0, 3));

TEST_F(Dictation, RefusedUpgradeFailsWithTheConnectionText) {
    svc.refuse_upgrades(500, 1);
    press();
    ASSERT_TRUE(orvane::testing::eventually([&] {
        for (const auto& s : states())
            if (s.rfind("error:", 0) == 0) return true;
        return false;
    })) << ::testing::PrintToString(states());
    EXPECT_TRUE(log.contains(Level::err, "Failed to connect: "));
    EXPECT_EQ(host->streams_built(), 0u);
    release();
    ASSERT_TRUE(wait_kind(Kind::Idle, 5s));
    dictate();
}

class SignedOut : public Dictation {
  protected:
    SignedOut() { signed_in = false; }
};

TEST_F(SignedOut, APressWithoutATokenAsksToSignIn) {
    press();
    ASSERT_TRUE(wait_state("error:请先登录"));
    EXPECT_TRUE(log.contains(Level::warn, "No valid token, cannot connect"));
    release();
    ASSERT_TRUE(wait_state("idle"));
    EXPECT_EQ(app->window_requests().back(), (headless::WindowRequest{"hide", "main", ""}));
    tokens->save_tokens("test-access-token", "refresh-1", "user@example.test");
    dictate();
}

// Signing in is in the tray's menu. Whether a tray host shows it is looked
// at with each press: without one the press opens the sign-in page, as the
// menu's item does, instead of the panel; with one, the panel points there.
TEST_F(SignedOut, APressOpensTheSignInPageOnlyWhileNoTrayHostIsThere) {
    using headless::WindowRequest;
    const auto tray = std::make_shared<orvane::platform::headless::RecordingTray>();
    tray->set_available(false, "no StatusNotifier host on the session bus");
    app->manage<orvane::platform::Tray>(tray);
    const auto shown = [this](const std::string& label) {
        const auto all = app->window_requests();
        return std::count(all.begin(), all.end(), WindowRequest{"show", label, ""});
    };

    press();
    ASSERT_TRUE(wait_state("error:请先登录"));
    ASSERT_TRUE(
        orvane::testing::eventually([&] { return app->events_named("navigate").size() == 1; }));
    EXPECT_EQ(app->events_named("navigate"), std::vector<std::string>{"\"login\""});
    EXPECT_EQ(shown("settings"), 1);
    EXPECT_EQ(shown("main"), 0);
    const auto all = app->window_requests();
    EXPECT_NE(std::find(all.begin(), all.end(), WindowRequest{"focus", "settings", ""}), all.end());
    release();
    ASSERT_TRUE(wait_state("idle"));

    // A host has come up meanwhile: the panel again, and no page is opened.
    tray->set_available(true);
    press();
    ASSERT_TRUE(wait_state("error:请先登录", 2));
    ASSERT_TRUE(orvane::testing::eventually([&] { return shown("main") == 1; }));
    release();
    ASSERT_TRUE(wait_state("idle", 2));
    EXPECT_EQ(app->events_named("navigate").size(), 1u);
    EXPECT_EQ(shown("settings"), 1);
}

class NoMicrophone : public Dictation {
  protected:
    NoMicrophone() { with_microphone = false; }
};

TEST_F(NoMicrophone, TheErrorStaysUntilAMicrophoneIsBack) {
    press();
    ASSERT_TRUE(wait_state("error:failed_to_start_recording"));
    release();
    std::this_thread::sleep_for(500ms);  // longer than the error reset
    EXPECT_EQ(kind(), Kind::Error);
    host->add_device(microphone("Mic"), true);
    dictate();
}

}  // namespace
}  // namespace dictation_test
