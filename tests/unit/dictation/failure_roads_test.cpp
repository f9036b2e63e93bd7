// The roads out of a dictation that the link, the service or the user's
// timing decide, each followed by a dictation that succeeds with the
// microphone closed in between.
#include "application/services/recorder_sync.hpp"
#include "application/services/settings_service.hpp"
#include "commands/recording.hpp"
#include "fixture.hpp"
#include "power_mode/session_settings.hpp"

namespace dictation_test {
namespace {

using Level = spdlog::level::level_enum;

// The first error the session showed, or "" when none.
std::string first_error(const std::vector<std::string>& all) {
    for (const auto& s : all)
        if (s.rfind("error:", 0) == 0) return s.substr(6);
    return {};
}

struct LinkCut {
    const char* name;
    void (orvane::testing::FakeService::*cut)();
};

class LinkLostWhileRecording : public Dictation, public ::testing::WithParamInterface<LinkCut> {};

// Whichever part notices first names the failure; the next press finds the
// dead connection and opens a new one.
TEST_P(LinkLostWhileRecording, FailsTheSessionAndTheNextDictationConnectsAnew) {
    press();
    ASSERT_TRUE(wait_state("recording"));
    std::this_thread::sleep_for(200ms);
    (svc.*GetParam().cut)();
    // A socket that stops draining is noticed only through the client's
    // send and write time-outs, seconds later on a loaded machine.
    ASSERT_TRUE(orvane::testing::eventually([&] { return !first_error(states()).empty(); }, 20s))
        << ::testing::PrintToString(states());
    const std::vector<std::string> texts = {"发送录音数据失败，连接可能已中断", "录音连接已断开",
                                            "录音连接已中断"};
    const auto error = first_error(states());
    EXPECT_NE(std::find(texts.begin(), texts.end(), error), texts.end()) << error;
    EXPECT_TRUE(microphone_closed());
    release();
    ASSERT_TRUE(wait_kind(Kind::Idle, 5s));

    dictate();
    EXPECT_EQ(svc.stats().sessions_opened, 2u);
    EXPECT_EQ(text->inserted(), (std::vector<std::string>{"你好，世界。"}));
    // The press that replaced the dead connection reports only the new one:
    // the end of the old one, given up, is no "disconnected" amid its connect.
    std::vector<std::string> connection;
    for (const auto& payload : app->events_named("connection-state-changed"))
        connection.push_back(nlohmann::json::parse(payload).value("state", ""));
    const auto last_connect = std::find(connection.rbegin(), connection.rend(), "connecting");
    ASSERT_NE(last_connect, connection.rend()) << ::testing::PrintToString(connection);
    EXPECT_EQ(std::vector<std::string>(last_connect.base(), connection.end()),
              std::vector<std::string>{"connected"})
        << ::testing::PrintToString(connection);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, LinkLostWhileRecording,
    ::testing::Values(LinkCut{"drop", &orvane::testing::FakeService::drop_sessions},
                      LinkCut{"reset", &orvane::testing::FakeService::reset_sessions},
                      LinkCut{"close", &orvane::testing::FakeService::close_sessions}),
    [](const auto& info) { return std::string(info.param.name); });

// The service finished before the release: the result counts, the capture
// ends, and the release that follows finds nothing to stop. The next press
// comes at once, while the earlier capture may still be closing.
TEST_F(Dictation, AResultWhileStillRecordingCompletesTheDictation) {
    press();
    ASSERT_TRUE(wait_state("recording"));
    std::this_thread::sleep_for(200ms);
    svc.send_text(R"({"type":"ai_complete","data":{"text":"早到的结果"}})");
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 1; }));
    release();
    dictate();
    EXPECT_EQ(text->inserted(), (std::vector<std::string>{"早到的结果", "你好，世界。"}));
    EXPECT_EQ(history_size(), 2u);
    EXPECT_EQ(first_error(states()), "") << ::testing::PrintToString(states());
}

// A start whose connect fails late fails only its own dictation: one begun
// while it was still connecting goes on and records. (The stop_recording
// command ends the first while it connects; its time-out and error pass
// before the connect gives up.)
TEST_F(Dictation, ALateConnectFailureLeavesANewerDictationAlone) {
    app->state<orvane::application::services::connection_service::ConnectTuning>()
        ->websocket.connect_timeout = 6s;
    svc.set_never_answer(true);
    press();
    ASSERT_TRUE(wait_state("starting"));
    ASSERT_TRUE(svc.wait_until([](const auto& s) { return s.tcp_accepted >= 1; }));
    run([this]() -> asio::awaitable<bool> {
        co_await orvane::commands::recording::stop_recording(state, app);
        co_return true;
    });
    release();
    ASSERT_TRUE(wait_state("error:处理超时，未收到识别结果"));
    ASSERT_TRUE(wait_kind(Kind::Idle, 5s));
    svc.set_never_answer(false);
    press();
    ASSERT_TRUE(wait_state("starting", 2));
    // The first connect gives up; the second dictation connects after it.
    ASSERT_TRUE(wait_state("recording", 1, 15s)) << ::testing::PrintToString(states());
    std::vector<std::string> errors;
    for (const auto& s : states())
        if (s.rfind("error:", 0) == 0) errors.push_back(s);
    EXPECT_EQ(errors, std::vector<std::string>{"error:处理超时，未收到识别结果"})
        << ::testing::PrintToString(states());
    std::this_thread::sleep_for(200ms);
    release();
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 1; }))
        << ::testing::PrintToString(states());
    ASSERT_TRUE(wait_kind(Kind::Idle));
    EXPECT_EQ(text->inserted(), (std::vector<std::string>{"你好，世界。"}));
}

// Press and release within a few milliseconds, again and again: each tap
// starts a session and stops it (the release is queued while it starts).
TEST_F(Dictation, QuickTapsEachStartAndStopASession) {
    for (std::size_t tap = 1; tap <= 4; ++tap) {
        SCOPED_TRACE(tap);
        press();
        std::this_thread::sleep_for(5ms);
        release();
        ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == tap; }))
            << ::testing::PrintToString(states());
        ASSERT_TRUE(wait_kind(Kind::Idle));
        EXPECT_EQ(count_state("stopping"), tap);
        EXPECT_TRUE(microphone_closed());
    }
    EXPECT_GE(
        log.count(Level::info,
                  "[Shortcut] Release received during Initializing, queuing stop after startup"),
        1u);
    EXPECT_EQ(first_error(states()), "");
    EXPECT_EQ(svc.stats().binary_before_stop.size(), 4u);
    dictate();
}

class SlowMicrophone : public Dictation {
  protected:
    SlowMicrophone() { with_microphone = false; }
};

// A release while the microphone still opens is queued; the session stops
// right after it has started.
TEST_F(SlowMicrophone, AReleaseWhileStartingStopsRightAfterTheStart) {
    host->add_device(slow_microphone(400ms), true);
    press();
    ASSERT_TRUE(wait_state("starting"));
    std::this_thread::sleep_for(150ms);  // past the connect and the start window
    release();
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 1; }))
        << ::testing::PrintToString(states());
    EXPECT_TRUE(log.contains(
        Level::info,
        "[Shortcut] Release received during Initializing, queuing stop after startup"));
    EXPECT_TRUE(log.contains(
        Level::info,
        "[Shortcut] Release happened during startup, stopping immediately after start"));
    EXPECT_EQ(states(), (std::vector<std::string>{"starting", "recording", "stopping", "processing",
                                                  "idle", "idle"}));
    EXPECT_TRUE(microphone_closed());
    dictate();
}

// The link dies while the service works on the stopped dictation: no answer
// can come any more, so the dictation fails at once with the link's error
// (the processing time-out, 2 s here, would come much later), and the
// time-out that follows finds it over. The next press connects anew.
TEST_F(Dictation, LinkLostWhileProcessingFailsAtOnce) {
    svc.set_answer_stops(false);
    press();
    ASSERT_TRUE(wait_state("recording"));
    std::this_thread::sleep_for(200ms);
    release();
    ASSERT_TRUE(wait_kind(Kind::Processing));
    const auto cut = std::chrono::steady_clock::now();
    svc.drop_sessions();
    ASSERT_TRUE(orvane::testing::eventually([&] { return !first_error(states()).empty(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - cut, 1500ms);
    EXPECT_EQ(first_error(states()), "录音连接已中断");
    ASSERT_TRUE(wait_kind(Kind::Idle, 5s));
    EXPECT_TRUE(microphone_closed());
    // Past the time-out: it has nothing more to say about this dictation.
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(log.contains(
        Level::warn, "Recording processing timed out after 10000ms, applying fallback close"));
    const auto all = states();
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& s) { return s.rfind("error:", 0) == 0; }),
              1)
        << ::testing::PrintToString(all);
    svc.set_answer_stops(true);
    dictate();
    EXPECT_EQ(svc.stats().sessions_opened, 2u);
}

// A power mode that switched the encoding and the microphone while the
// recorder was busy: it could not be rebuilt then, so the next start does.
TEST_F(Dictation, AudioSettingsChangedDuringARecordingTakeEffectAtTheNextStart) {
    host->add_device(microphone("Desk Mic"));
    press();
    ASSERT_TRUE(wait_state("recording"));
    orvane::power_mode::PowerModeSettings mode;
    mode.audio_encoding = "pcm";
    mode.input_device = "Desk Mic";
    ASSERT_TRUE(orvane::power_mode::apply_and_sync(
                    *state->settings, mode, false,
                    orvane::application::services::recorder_sync::recorder_rebuilder(
                        state->settings, state->recorder))
                    .ok());
    ASSERT_TRUE(orvane::testing::eventually([&] {
        return log.contains(Level::info,
                            "Recorder busy; audio settings take effect at the next recording");
    }));
    std::this_thread::sleep_for(200ms);
    release();
    ASSERT_TRUE(orvane::testing::eventually([&] { return history_size() == 1; }));
    ASSERT_TRUE(wait_kind(Kind::Idle));
    const auto opus_frames = svc.stats().frames.size();

    dictate();
    const auto stats = svc.stats();
    EXPECT_EQ(stats.last_context->at("audio_context").at("encoding"), "pcm_16bit");
    ASSERT_GT(stats.frames.size(), opus_frames);
    // One 10 ms block of the test microphone as 16-bit samples, unencoded
    // (an Opus packet of it is some 30 bytes).
    EXPECT_EQ(stats.frames.back().payload_size, 320u);
    EXPECT_EQ(stats.decode_errors, 0u);
    EXPECT_TRUE(log.contains(Level::info, "Using selected input device: Desk Mic"));
}

// The chosen microphone is gone: the default one records, and the user is told.
TEST_F(Dictation, AMissingChosenMicrophoneFallsBackToTheDefaultWithANotice) {
    ASSERT_TRUE(
        orvane::application::services::settings_service::set_input_device(*state, "USB Headset")
            .ok());
    dictate();
    const auto notices = app_events("device_fallback");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("选中的麦克风不可用，已切换到: Mic"), std::string::npos)
        << notices[0];
    EXPECT_TRUE(log.contains(Level::warn,
                             "Selected device 'USB Headset' not found, falling back to default"));
}

}  // namespace
}  // namespace dictation_test
