// Every event's exact payload as it reaches the windows, and the two state
// answers with their own key order.
#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "events/emit.hpp"
#include "events/event_names.hpp"
#include "events/status.hpp"
#include "platform/headless/app_headless.hpp"

namespace {

using orvane::events::AppEvent;
using orvane::events::ConnectionStatus;
using orvane::events::RecordingState;
using orvane::events::RecordingStatus;
using orvane::network::ConnectionState;
using orvane::platform::headless::HeadlessApp;
using orvane::platform::headless::RecordedEvent;
namespace events = orvane::events;
namespace json = orvane::core::json;

// Pins the exact JSON that windows receive for the application's events, and the separate answers
// to state queries. Emit functions are called on a headless app and the recorded name and text are
// compared character by character, so key order, nulls and escaping all count. State answers take
// another path, from from_state through serialize to to_compact, and have a different shape. The
// last test checks that a platform which refuses or throws does not disturb the caller.
TEST(Events, RecordingStatePayloadsAndAnswers) {
    // The event text lists its keys alphabetically and writes a missing message as null; the
    // answer puts "state" first and leaves a missing message out. completed() is reported as
    // "idle" in both. An error with an empty message keeps it as "", so empty and absent stay
    // different.
    const struct {
        RecordingState state;
        const char* event;
        const char* answer;
    } cases[] = {
        {RecordingState::idle(), R"({"message":null,"state":"idle"})", R"({"state":"idle"})"},
        {RecordingState::starting(), R"({"message":null,"state":"starting"})",
         R"({"state":"starting"})"},
        {RecordingState::recording(), R"({"message":null,"state":"recording"})",
         R"({"state":"recording"})"},
        {RecordingState::stopping(), R"({"message":null,"state":"stopping"})",
         R"({"state":"stopping"})"},
        {RecordingState::processing(), R"({"message":null,"state":"processing"})",
         R"({"state":"processing"})"},
        {RecordingState::completed(), R"({"message":null,"state":"idle"})", R"({"state":"idle"})"},
        {RecordingState::error("录音连接已中断"), R"({"message":"录音连接已中断","state":"error"})",
         R"({"state":"error","message":"录音连接已中断"})"},
        {RecordingState::error(""), R"({"message":"","state":"error"})",
         R"({"state":"error","message":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        // A fresh app for each case, so the recorded list holds this one event and nothing from
        // earlier cases.
        HeadlessApp app;
        events::emit_recording_state_changed(app, c.state);
        EXPECT_EQ(app.events(), (std::vector<RecordedEvent>{{"recording-state-changed", c.event}}));
        // Compared as text because a parsed comparison would not notice a change in the order of
        // the keys.
        EXPECT_EQ(json::to_compact(RecordingStatus::from_state(c.state).serialize()), c.answer);
    }
}

TEST(Events, ConnectionStatePayloadsAndAnswers) {
    // Only reconnecting carries an attempt and only failed carries a message; the event shows the
    // unused ones as null and the answer drops them. 4294967295 is the largest unsigned 32-bit
    // value and must not come out negative or cut short.
    const struct {
        ConnectionState state;
        const char* event;
        const char* answer;
    } cases[] = {
        {ConnectionState::disconnected(),
         R"({"attempt":null,"message":null,"state":"disconnected"})",
         R"({"state":"disconnected"})"},
        {ConnectionState::connecting(), R"({"attempt":null,"message":null,"state":"connecting"})",
         R"({"state":"connecting"})"},
        {ConnectionState::connected(), R"({"attempt":null,"message":null,"state":"connected"})",
         R"({"state":"connected"})"},
        {ConnectionState::reconnecting(3), R"({"attempt":3,"message":null,"state":"reconnecting"})",
         R"({"state":"reconnecting","attempt":3})"},
        {ConnectionState::reconnecting(4294967295u),
         R"({"attempt":4294967295,"message":null,"state":"reconnecting"})",
         R"({"state":"reconnecting","attempt":4294967295})"},
        {ConnectionState::failed("token_refresh_failed"),
         R"({"attempt":null,"message":"token_refresh_failed","state":"failed"})",
         R"({"state":"failed","message":"token_refresh_failed"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        HeadlessApp app;
        events::emit_connection_state_changed(app, c.state);
        EXPECT_EQ(app.events(),
                  (std::vector<RecordedEvent>{{"connection-state-changed", c.event}}));
        // For reconnecting(3) the answer is {"state":"reconnecting","attempt":3}, with no message
        // key, while the event above has all three keys.
        EXPECT_EQ(json::to_compact(ConnectionStatus::from_state(c.state).serialize()), c.answer);
    }
}

TEST(Events, AppEventPayloads) {
    const struct {
        AppEvent event;
        const char* payload;
    } cases[] = {
        {AppEvent::transcript("你好"), R"({"payload":"你好","type":"transcript"})"},
        {AppEvent::ai_delta("Hel"), R"({"payload":"Hel","type":"ai_delta"})"},
        {AppEvent::ai_complete("Hello.\n\"quoted\""),
         R"({"payload":"Hello.\n\"quoted\"","type":"ai_complete"})"},
        {AppEvent::info("处理中，请稍候"), R"({"payload":"处理中，请稍候","type":"info"})"},
        {AppEvent::device_fallback("选中的麦克风不可用，已切换到: 默认设备", "默认设备"),
         R"({"payload":{"device":"默认设备","message":"选中的麦克风不可用，已切换到: 默认设备"},"type":"device_fallback"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        HeadlessApp app;
        events::emit_app_event(app, c.event);
        // All kinds share the event name "app-event"; a window tells them apart by the "type" key.
        EXPECT_EQ(app.events(), (std::vector<RecordedEvent>{{"app-event", c.payload}}));
    }
}

TEST(Events, TheOtherEmittersAndInlinePayloads) {
    HeadlessApp app;
    // Without an email the key is still present, with null as its value.
    events::emit_auth_changed(app, false, std::nullopt);
    events::emit_auth_changed(app, true, "user@example.com");
    // This event has no data to carry, and its payload is recorded as the JSON text "null".
    events::emit_history_updated(app);
    // Here and for the visibility switch the payload is a bare JSON value, a string or a boolean,
    // with no object around it.
    events::emit_shortcut_changed(app, "Control+Shift+Space");
    events::emit_floating_text_visibility_changed(app, true);
    events::emit_floating_text_visibility_changed(app, false);
    // All six calls went to one app, so this also fixes that events are recorded in the order they
    // were sent.
    EXPECT_EQ(app.events(),
              (std::vector<RecordedEvent>{
                  {"auth-changed", R"({"email":null,"isLoggedIn":false})"},
                  {"auth-changed", R"({"email":"user@example.com","isLoggedIn":true})"},
                  {"history-updated", "null"},
                  {"shortcut-changed", R"("Control+Shift+Space")"},
                  {"floating-text-visibility-changed", "true"},
                  {"floating-text-visibility-changed", "false"},
              }));

    // Only the payload builder is checked here; nothing is emitted. Its "type" gives the cause in
    // a fixed form beside the message meant for people.
    EXPECT_EQ(
        json::to_compact(events::security_warning_payload()),
        R"({"message":"系统钥匙串不可用。您的登录凭据将仅存储在内存中，重启应用后需要重新登录。","type":"keyring_unavailable"})");

    // Only lower-case letters and '-' in every name.
    for (const auto name :
         {events::names::app_event, events::names::recording_state_changed,
          events::names::connection_state_changed, events::names::auth_changed,
          events::names::history_updated, events::names::shortcut_changed,
          events::names::floating_text_visibility_changed, events::names::power_mode_changed,
          events::names::security_warning, events::names::navigate}) {
        // Digits, capitals, underscores and dots would all fail, and the name is printed to show
        // which one broke the rule.
        for (const char ch : name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '-') << name;
    }
}

TEST(Events, ARefusedEmitIsDroppedQuietly) {
    HeadlessApp app;
    // From here on the app reports failure for emits and records none, so the calls below must
    // simply return.
    app.set_emit_fails(true);
    events::emit_recording_state_changed(app, RecordingState::recording());
    events::emit_connection_state_changed(app, ConnectionState::connected());
    events::emit_app_event(app, AppEvent::info("x"));
    events::emit_history_updated(app);
    // Empty after four different emitters: the refused events are neither recorded nor kept for
    // later.
    EXPECT_TRUE(app.events().empty());

    // A platform that throws is dropped the same way: the caller goes on.
    struct ThrowingApp : HeadlessApp {
        // Throws from inside the emitters' own call, which a false return does not cover: without
        // a catch there, the exception would reach whoever changed the state.
        bool emit(std::string_view, const nlohmann::json&) override {
            throw std::runtime_error("no webview");
        }
    } throwing;
    EXPECT_NO_THROW(events::emit_recording_state_changed(throwing, RecordingState::idle()));
    // A second emitter, with a payload made from separate arguments instead of a state, has to
    // hold the exception back as well.
    EXPECT_NO_THROW(events::emit_auth_changed(throwing, false, std::nullopt));
}

}  // namespace
