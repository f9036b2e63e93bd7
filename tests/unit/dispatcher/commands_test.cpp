// Every command that has its body answers through the dispatcher, with the
// body's answer in compact JSON or its rejection text unchanged.
#include <gtest/gtest.h>

#include "commands/settings.hpp"
#include "fixture.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"

namespace dispatcher_test {
namespace {

using nlohmann::json;

// Sends commands by name through the dispatcher and compares each reply with fixed text or parsed
// JSON. A Step pairs a command and its JSON arguments with the expected outcome, and the table
// runs in order against one AppState, so what a step stores is what later steps read. The other
// tests feed ids from creation answers into later calls, count history-updated events on the
// headless application and read the capture flag from the state. The last one swaps in a state
// pointed at a fake service.
struct Step {
    const char* command;
    const char* payload;
    // True for a resolve, false for a rejection; expected then holds the rejection text, which is
    // not JSON.
    bool ok;
    const char* expected;
    // Used where the rest of the body cannot be fixed in advance, as after the opening of a newly
    // created id.
    bool prefix = false;  // the answer only starts with `expected`
};

// One valid call of each command, in an order where each step's answer is known.
const Step kSteps[] = {
    {"get_settings", "{}", true, R"({"server_url":")", true},
    {"set_server_url", R"({"url":"https://voice.example.com"})", true, "null"},
    {"set_server_url", R"({"url":"ftp://voice.example.com"})", false, "只允许 HTTP 和 HTTPS 协议"},
    {"set_asr_language", R"({"language":"en"})", true, "null"},
    {"set_asr_language", R"({"language":"fr"})", false, "不支持的语言: fr"},
    {"set_ui_language", R"({"language":"ja"})", true, "null"},
    {"set_audio_encoding", R"({"encoding":"pcm"})", true, "null"},
    {"set_audio_encoding", R"({"encoding":"mp3"})", false, "不支持的编码格式: mp3"},
    {"set_auto_punctuation", R"({"enabled":false})", true, "null"},
    {"set_recording_mode", R"({"mode":"toggle"})", true, "null"},
    {"set_show_in_dock", R"({"enabled":true})", true, "null"},
    {"set_show_text_in_floating_window", R"({"enabled":true})", true, "null"},
    {"set_input_device", R"({"deviceName":"Mic"})", true, "null"},
    {"set_provider_preferences", R"({"aiProvider":"deep","aiModel":null})", true, "null"},
    {"show_recorder_panel", "{}", true, "null"},
    {"hide_recorder_panel", "{}", true, "null"},
    {"set_recorder_panel_top_left", R"({"x":12,"y":34.5})", true, "null"},
    {"set_shortcut_capture_enabled", R"({"enabled":true})", true, "null"},
    {"get_active_window", "{}", true, R"({"bundle_id":null,"app_name":null,"url":null})"},
    {"get_history", "{}", true, "[]"},
    {"get_history_metrics", "{}", true,
     R"({"total_dictation_seconds":0,"total_characters":0,"saved_seconds":0,"average_characters_per_minute":0})"},
    {"add_history_entry", R"({"transcript":"ni hao","responseText":"你好","appName":"Mail"})", true,
     R"({"id":")", true},
    {"clear_history", "{}", true, "null"},
    {"get_vocabulary", "{}", true, "[]"},
    {"add_vocabulary", R"({"term":"Orvane","category":"name"})", true, R"({"id":")", true},
    {"get_vocabulary_by_category", R"({"category":"term"})", true, "[]"},
    {"search_vocabulary", R"({"query":"zzz"})", true, "[]"},
    {"clear_vocabulary", "{}", true, "null"},
    {"batch_add_vocabulary",
     R"({"entries":[["Kubernetes","term",null,null],["k8s","abbreviation","Kubernetes",null]]})",
     true, "2"},
    {"get_vocabulary_count", "{}", true,
     R"({"abbreviations":1,"corrections":0,"names":0,"phrases":0,"terms":1,"total":2})"},
    {"get_apps", "{}", true, "[", true},
    {"get_power_modes", "{}", true, "[]"},
    {"get_power_mode", R"({"id":"nothing"})", true, "null"},
    {"get_active_power_mode", "{}", true, "null"},
    {"clear_default_power_mode", "{}", true, "null"},
    {"create_power_mode", R"({"name":"Mail","emoji":"✉"})", true, R"({"id":")", true},
    {"end_power_mode_session", "{}", false, "No active power mode session"},
    {"check_connection", "{}", true, "false"},
    {"get_connection_state", "{}", true, R"({"state":"disconnected"})"},
    {"disconnect_from_server", "{}", true, "null"},
    // No token in the store: refused before any connection attempt.
    {"connect_to_server", "{}", false, "Token 已过期，请重新登录"},
    {"health_check", "{}", true, "false"},
    // Checked before any registration is tried.
    {"set_shortcut", R"({"shortcut":"Control+Nope"})", false, "无效的快捷键: ", true},
};

// Rows depend on their position. The history queries expect nothing stored, so they stand before
// add_history_entry. clear_vocabulary precedes the batch, so the count sees exactly the two batch
// entries: one term, one abbreviation, total 2. A new row that stores something must not land
// before a row expecting an empty result.
TEST_F(Program, EveryWiredCommandAnswers) {
    for (const Step& step : kSteps) {
        // All rows share the same expectations, so the trace is what names the failing command and
        // payload.
        SCOPED_TRACE(std::string(step.command) + " " + step.payload);
        // A malformed payload in the table throws here and ends the test, so it cannot pass for a
        // rejection by the command.
        const Answer got = answer(step.command, json::parse(step.payload));
        EXPECT_EQ(got.ok, step.ok) << got;
        if (step.prefix) {
            // Searching backwards from position 0 can match only at the start, so 0 means the body
            // begins with the expected text and anything else yields npos.
            EXPECT_EQ(got.body.rfind(step.expected, 0), 0u) << got;
        } else {
            EXPECT_EQ(got.body, step.expected);
        }
    }
    // The settings answer is the record's own compact text, members in file order.
    EXPECT_EQ(answer("get_settings").body,
              orvane::commands::settings::get_settings(state->settings));
    // Rejected steps must leave the earlier value in place: ftp was refused after https, and mp3
    // after pcm, so the https address and pcm are still stored.
    const json settings = json::parse(answer("get_settings").body);
    EXPECT_EQ(settings["server_url"], "https://voice.example.com");
    EXPECT_EQ(settings["audio_encoding"], "pcm");
    EXPECT_EQ(settings["input_device"], "Mic");
    // The argument is named aiProvider, but the record keeps it as preferred_ai_provider.
    EXPECT_EQ(settings["preferred_ai_provider"], "deep");
    EXPECT_TRUE(state->shortcut_capture_enabled->load());
}

// Covers commands that need an id from an earlier answer, which a fixed table cannot hold. The
// power mode goes from creation to default to deletion and the vocabulary entry from creation to
// update to deletion, so each call relies on the one before.
TEST_F(Program, RecordsWithIdsRoundTrip) {
    const json mode =
        json::parse(answer("create_power_mode", {{"name", "Mail"}, {"emoji", "✉"}}).body);
    const std::string id = mode["id"];
    // Comparing the parsed records checks every member against what creation returned, not just
    // the id.
    EXPECT_EQ(json::parse(answer("get_power_mode", {{"id", id}}).body), mode);
    EXPECT_EQ(answer("toggle_power_mode_enabled", {{"id", id}}), resolved("false"));

    // The update takes a whole record. This copy dates from creation, so apart from the name it
    // carries the values from before the toggle.
    json changed = mode;
    changed["name"] = "Post";
    const Answer updated = answer("update_power_mode", {{"config", changed}});
    // Stops here on a rejection, because its plain text would make the parse on the next line
    // throw.
    ASSERT_TRUE(updated.ok) << updated;
    EXPECT_EQ(json::parse(updated.body)["name"], "Post");
    EXPECT_EQ(answer("set_default_power_mode", {{"id", id}}), resolved("null"));
    // A default mode is refused, and the same call succeeds once the default is cleared. The
    // refusal also has to leave the mode in place, or the later deletion would have nothing to
    // remove.
    EXPECT_EQ(answer("delete_power_mode", {{"id", id}}), rejected("无法删除唯一的默认配置"));
    EXPECT_EQ(answer("clear_default_power_mode"), resolved("null"));
    EXPECT_EQ(answer("delete_power_mode", {{"id", id}}), resolved("null"));
    EXPECT_EQ(answer("get_power_modes"), resolved("[]"));

    // Only term and category: no display form and no note.
    const json entry =
        json::parse(answer("add_vocabulary", {{"term", "Orvane"}, {"category", "name"}}).body);
    // Absent optional members are left out of the entry altogether, unlike get_active_window,
    // which writes them as null.
    EXPECT_FALSE(entry.contains("display_as")) << entry;
    EXPECT_FALSE(entry.contains("note")) << entry;
    const Answer renamed = answer(
        "update_vocabulary",
        {{"id", entry["id"]}, {"term", "Orvane Voice"}, {"category", "name"}, {"enabled", false}});
    ASSERT_TRUE(renamed.ok) << renamed;
    EXPECT_EQ(json::parse(renamed.body)["enabled"], false);
    // A size of 1 also shows that the update changed the entry in place instead of adding a second
    // one.
    EXPECT_EQ(json::parse(answer("get_vocabulary").body).size(), 1u) << "disabled entries included";
    EXPECT_EQ(answer("delete_vocabulary", {{"id", entry["id"]}}), resolved("true"));
    // Deleting the same id again resolves with false: an id that is no longer there is an ordinary
    // answer, not a rejection.
    EXPECT_EQ(answer("delete_vocabulary", {{"id", entry["id"]}}), resolved("false"));
}

// Three entries added in a known order make both the sorting and the limit visible. The answer
// lists the newest first, and a limit keeps entries from that end.
TEST_F(Program, HistoryLimitAndEvents) {
    for (const char* text : {"one", "two", "three"}) {
        EXPECT_TRUE(answer("add_history_entry", {{"transcript", text},
                                                 {"responseText", text},
                                                 {"appName", "Mail"},
                                                 {"durationSeconds", 2}})
                        .ok);
    }
    // One event for each of the three additions.
    EXPECT_EQ(app->events_named("history-updated").size(), 3u);
    // Issues a fresh get_history on each use and keeps just the transcripts in answer order, so
    // lists can be compared without knowing the generated ids.
    const auto transcripts = [&](json payload) {
        std::vector<std::string> out;
        for (const auto& e : json::parse(answer("get_history", std::move(payload)).body))
            out.push_back(e["transcript"]);
        return out;
    };
    EXPECT_EQ(transcripts(json::object()), (std::vector<std::string>{"three", "two", "one"}));
    // A null limit counts as no limit and returns all three.
    EXPECT_EQ(transcripts({{"limit", nullptr}}).size(), 3u);
    // With a limit of 2 the oldest entry, "one", is the one left out.
    EXPECT_EQ(transcripts({{"limit", 2}}), (std::vector<std::string>{"three", "two"}));
    // A limit above the number of stored entries is not an error; 10 still gives 3.
    EXPECT_EQ(transcripts({{"limit", 10}}).size(), 3u);

    // history-updated only when an entry was removed.
    app->clear();
    EXPECT_EQ(answer("delete_history_entry", {{"id", "no-such-entry"}}), resolved("false"));
    EXPECT_TRUE(app->events().empty());
    // A limit of 1 picks the newest entry, "three", and its id is then a valid one to delete.
    const std::string id = json::parse(answer("get_history", {{"limit", 1}}).body)[0]["id"];
    EXPECT_EQ(answer("delete_history_entry", {{"id", id}}), resolved("true"));
    // The events were cleared after the additions, so this is the single event of the deletion,
    // with null as its payload.
    EXPECT_EQ(app->events_named("history-updated"), std::vector<std::string>{"null"});
    EXPECT_EQ(answer("clear_history"), resolved("null"));
    // Two entries were still stored, so clearing removed something and adds the second event.
    EXPECT_EQ(app->events_named("history-updated").size(), 2u);
}

// Sets the flag to true first, so the false read at the end must come from the second call and not
// from the initial value.
TEST_F(Program, ShortcutCaptureFlagFollowsEachCall) {
    EXPECT_EQ(answer("set_shortcut_capture_enabled", {{"enabled", true}}), resolved("null"));
    EXPECT_TRUE(state->shortcut_capture_enabled->load());
    EXPECT_EQ(answer("set_shortcut_capture_enabled", {{"enabled", false}}), resolved("null"));
    EXPECT_FALSE(state->shortcut_capture_enabled->load());
}

// The commands that talk to the service, against the fake one on 127.0.0.1.
TEST_F(Program, ServiceCommandsReachTheService) {
    // Declared before the service, so it is destroyed after the service that was given its
    // handler.
    orvane::testing::FakeRest rest;
    orvane::testing::FakeService service{orvane::testing::FakeService::Options{}};
    service.set_http_handler(rest.handler());
    // Replaces the fixture's state, whose API address has no listener, with one whose client
    // points at the fake service.
    state = build_state(service.base_url());
    // The fixture's own application still manages the old state, so the new one needs an
    // application of its own, and the calls below must go through it.
    auto served = std::make_shared<HeadlessApp>();
    served->manage(state);
    served->manage(runtime);

    Outcome health = call("health_check", json::object(), served);
    // The same command answers false in the table above, where the service cannot be reached: an
    // unreachable service is a result, not a rejection.
    EXPECT_EQ(*health.wait(), resolved("true"));
    // Without a sign-in the synchronisation is refused before any request.
    Outcome sync = call("sync_vocabulary", json::object(), served);
    const auto refused = sync.wait();
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ(refused->body, "未登录");
}

}  // namespace
}  // namespace dispatcher_test
