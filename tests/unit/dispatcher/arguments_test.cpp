// Taking the arguments of a call: every kind with its accepted values and its
// rejection texts, the first failing argument in the command's order, and a
// refused call changing nothing.
#include <gtest/gtest.h>

#include "commands/settings.hpp"
#include "fixture.hpp"

namespace dispatcher_test {
namespace {

using nlohmann::json;

// Builds the outer wording shared by the refusals of one argument. The reason goes in as it
// stands, so each case spells out just the part that differs.
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}
// An absent key is wrapped like any other refusal, so key and command both appear twice: "invalid
// args `url` for command `set_server_url`: command set_server_url missing required key url".
std::string missing(const std::string& key, const std::string& command) {
    return invalid(key, command, "command " + command + " missing required key " + key);
}

// One call and its complete answer. Texts are compared in full, so a change of wording in a
// rejection fails the row.
struct Case {
    const char* command;
    // Kept as text so that a row can tell an absent key from a null one, and 1 from "1" or 2.5,
    // just as the page would send it.
    const char* payload;  // JSON text
    Answer expected;
};

// Every kind of payload argument: absent, null, wrong type, and the values it takes.
const Case kCases[] = {
    // text
    {"set_server_url", "{}", rejected(missing("url", "set_server_url"))},
    {"set_server_url", R"({"url":null})",
     rejected(invalid("url", "set_server_url", "invalid type: null, expected a string"))},
    {"set_ui_language", R"({"language":7})",
     rejected(
         invalid("language", "set_ui_language", "invalid type: integer `7`, expected a string"))},
    {"set_recording_mode", R"({"mode":["push"]})",
     rejected(invalid("mode", "set_recording_mode", "invalid type: sequence, expected a string"))},
    {"set_server_url", R"({"url":"https://voice.example.com","other":1})", resolved("null")},
    // optional text: absent and null are none, a wrong type is refused
    {"set_input_device", "{}", resolved("null")},
    {"set_input_device", R"({"deviceName":null})", resolved("null")},
    {"set_input_device", R"({"deviceName":""})", resolved("null")},
    {"set_input_device", R"({"deviceName":false})",
     rejected(invalid("deviceName", "set_input_device",
                      "invalid type: boolean `false`, expected a string"))},
    // boolean
    {"set_auto_punctuation", "{}", rejected(missing("enabled", "set_auto_punctuation"))},
    {"set_auto_punctuation", R"({"enabled":null})",
     rejected(
         invalid("enabled", "set_auto_punctuation", "invalid type: null, expected a boolean"))},
    {"set_auto_punctuation", R"({"enabled":"true"})",
     rejected(invalid("enabled", "set_auto_punctuation",
                      "invalid type: string \"true\", expected a boolean"))},
    {"set_auto_punctuation", R"({"enabled":1})",
     rejected(invalid("enabled", "set_auto_punctuation",
                      "invalid type: integer `1`, expected a boolean"))},
    {"set_auto_punctuation", R"({"enabled":false})", resolved("null")},
    // number: integers and fractions alike; a string before the range checks
    {"set_recorder_panel_top_left", R"({"x":10,"y":-2.5})", resolved("null")},
    {"set_recorder_panel_top_left", R"({"x":"10","y":20})",
     rejected(
         invalid("x", "set_recorder_panel_top_left", "invalid type: string \"10\", expected f64"))},
    {"set_recorder_panel_top_left", R"({"x":10})",
     rejected(missing("y", "set_recorder_panel_top_left"))},
    {"set_recorder_panel_top_left", R"({"x":null,"y":1})",
     rejected(invalid("x", "set_recorder_panel_top_left", "invalid type: null, expected f64"))},
    // optional count
    {"get_history", R"({"limit":null})", resolved("[]")},
    {"get_history", R"({"limit":0})", resolved("[]")},
    {"get_history", R"({"limit":-1})",
     rejected(invalid("limit", "get_history", "invalid value: integer `-1`, expected u64"))},
    {"get_history", R"({"limit":2.5})",
     rejected(invalid("limit", "get_history", "invalid type: floating point `2.5`, expected u64"))},
    {"get_history", R"({"limit":"3"})",
     rejected(invalid("limit", "get_history", "invalid type: string \"3\", expected u64"))},
    // record
    {"update_power_mode", "{}", rejected(missing("config", "update_power_mode"))},
    {"update_power_mode", R"({"config":"mode"})",
     rejected(invalid("config", "update_power_mode",
                      "invalid type: string \"mode\", expected struct PowerModeConfig"))},
    {"update_power_mode", R"({"config":null})",
     rejected(invalid("config", "update_power_mode",
                      "invalid type: null, expected struct PowerModeConfig"))},
    // item list: arrays of exactly four
    {"batch_add_vocabulary", "{}", rejected(missing("entries", "batch_add_vocabulary"))},
    {"batch_add_vocabulary", R"({"entries":{"term":"x"}})",
     rejected(
         invalid("entries", "batch_add_vocabulary", "invalid type: map, expected a sequence"))},
    {"batch_add_vocabulary", R"({"entries":[{"term":"x","category":"term"}]})",
     rejected(invalid("entries", "batch_add_vocabulary",
                      "invalid type: map, expected a tuple of size 4"))},
    {"batch_add_vocabulary", R"({"entries":[["x","term",null]]})",
     rejected(invalid("entries", "batch_add_vocabulary",
                      "invalid length 3, expected a tuple of size 4"))},
    {"batch_add_vocabulary", R"({"entries":[["x","term",null,null,null]]})",
     rejected(invalid("entries", "batch_add_vocabulary",
                      "invalid length 5, expected fewer elements in array"))},
    {"batch_add_vocabulary", R"({"entries":[["x",3,null,null]]})",
     rejected(invalid("entries", "batch_add_vocabulary",
                      "invalid type: integer `3`, expected a string"))},
    {"batch_add_vocabulary", R"({"entries":[]})", resolved("0")},
    // a payload that is no object has no members
    {"set_server_url", "[\"https://voice.example.com\"]",
     rejected(missing("url", "set_server_url"))},
    // the first failing argument in the command's order is the one reported
    {"update_vocabulary", R"({"enabled":"no"})", rejected(missing("id", "update_vocabulary"))},
    {"update_vocabulary", R"({"id":"a","term":"t","category":"term"})",
     rejected(missing("enabled", "update_vocabulary"))},
    {"add_history_entry", R"({"transcript":1,"durationSeconds":-1})",
     rejected(invalid("transcript", "add_history_entry",
                      "invalid type: integer `1`, expected a string"))},
    {"add_history_entry",
     R"({"transcript":"a","responseText":"b","appName":"c","durationSeconds":2.5})",
     rejected(invalid("durationSeconds", "add_history_entry",
                      "invalid type: floating point `2.5`, expected u64"))},
    {"create_power_mode", R"({"name":"Mail","emoji":null,"icon":4})",
     rejected(invalid("emoji", "create_power_mode", "invalid type: null, expected a string"))},
};

// The rows run in table order on one program, so an accepted setting stays in force for the later
// rows. The "[]" answers of get_history hold because each add_history_entry row is refused.
TEST_F(Program, ArgumentsOfEveryKind) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.payload);
        const Outcome outcome = call(c.command, json::parse(c.payload));
        EXPECT_TRUE(outcome.handled);
        // An ASSERT, so the first late answer ends the whole table and no later row runs.
        ASSERT_TRUE(outcome.answered_at_return) << "synchronous commands answer before returning";
        EXPECT_EQ(*outcome.wait(), c.expected);
    }
}

// Checks that arguments are taken before a command acts: a wrong one must leave lists, events and
// settings as they were.
TEST_F(Program, RefusedCallsChangeNothing) {
    // The category is valid and the term is not, so the call must be refused as a whole. The list
    // read next is still empty.
    EXPECT_EQ(answer("add_vocabulary", {{"term", 5}, {"category", "term"}}),
              rejected(invalid("term", "add_vocabulary",
                               "invalid type: integer `5`, expected a string")));
    EXPECT_EQ(answer("get_vocabulary"), resolved("[]"));

    // The last argument is the wrong one: 2.5 is not a whole number. The three good texts taken
    // before it must not end up in the history.
    EXPECT_EQ(answer("add_history_entry", {{"transcript", "a"},
                                           {"responseText", "b"},
                                           {"appName", "c"},
                                           {"durationSeconds", 2.5}})
                  .ok,
              false);
    EXPECT_EQ(answer("get_history"), resolved("[]"));
    EXPECT_TRUE(app->events().empty()) << "no history-updated for a refused entry";

    // Reads the settings by calling the command's function directly, past the dispatcher. The
    // result is one text, so comparing it later covers each setting it contains.
    const std::string before = orvane::commands::settings::get_settings(state->settings);
    // The string "true" is not converted to a boolean. The flag would have become true if it were,
    // so finding it still false is a real check.
    EXPECT_FALSE(answer("set_shortcut_capture_enabled", {{"enabled", "true"}}).ok);
    EXPECT_FALSE(state->shortcut_capture_enabled->load());
    EXPECT_FALSE(answer("set_auto_punctuation", {{"enabled", "false"}}).ok);
    // Neither refused call has altered the settings text, even though both keys were present and
    // just the type was wrong.
    EXPECT_EQ(orvane::commands::settings::get_settings(state->settings), before);
}

TEST_F(Program, BytesPayload) {
    // A value of the library's separate binary type, not an array of three numbers, so it has no
    // members to look up.
    const json bytes = json::binary({1, 2, 3});
    // Also for optional kinds.
    for (const auto& [command, key] :
         {std::pair{"set_server_url", "url"}, std::pair{"set_input_device", "deviceName"},
          std::pair{"get_history", "limit"}}) {
        // The check comes before the argument's kind matters. An empty object is accepted for
        // deviceName and counts as none, but a bytes payload is refused for the same key.
        EXPECT_EQ(
            answer(command, bytes),
            rejected(invalid(key, command,
                             std::string("command ") + command + " expected a value for key " +
                                 key + " but the IPC call used a bytes payload")));
    }
    // A command that reads no payload member answers whatever the payload holds.
    EXPECT_TRUE(answer("get_settings", bytes).ok);
    // No window is active in the headless program, so the record comes back with its three members
    // null.
    EXPECT_EQ(answer("get_active_window", bytes),
              resolved(R"({"bundle_id":null,"app_name":null,"url":null})"));
}

// Shows where the state stands in each command's order of arguments: whichever of the state and
// the payload arguments fails first supplies the message.
TEST_F(Program, StateNotManaged) {
    auto bare = std::make_shared<HeadlessApp>();
    // The runtime is still registered, so AppState is what these calls lack. The asynchronous
    // command at the end can then start its task.
    bare->manage(runtime);
    // The expected text names the command, so each check also proves that the message was made for
    // the call at hand.
    const auto not_managed = [](const std::string& command) {
        return rejected("state not managed for field `state` on command `" + command +
                        "`. You must call `.manage()` before using this command");
    };
    for (const char* command : {"get_settings", "get_vocabulary", "clear_history"}) {
        Outcome outcome = call(command, json::object(), bare);
        // These commands are synchronous, and a missing state does not change that: the refusal is
        // there when the call returns.
        EXPECT_TRUE(outcome.answered_at_return);
        EXPECT_EQ(*outcome.wait(), not_managed(command));
    }
    // The state comes before the later arguments of these commands.
    Outcome prefs = call("set_provider_preferences", {{"aiProvider", 3}}, bare);
    // The number 3 would be refused as text, but that complaint does not appear, because the state
    // was asked for first.
    EXPECT_EQ(*prefs.wait(), not_managed("set_provider_preferences"));
    Outcome history = call("get_history", {{"limit", -1}}, bare);
    // With the state in place, a limit of -1 gives the u64 message of the table above. Here it is
    // not reached.
    EXPECT_EQ(*history.wait(), not_managed("get_history"));
    // An earlier payload argument still wins over the state.
    Outcome url = call("set_server_url", json::object(), bare);
    // In set_server_url the url is taken before the state, so the missing key is reported although
    // the state is missing as well.
    EXPECT_EQ(*url.wait(), rejected(missing("url", "set_server_url")));
    // Asynchronous commands say so from their task.
    Outcome async = call("check_connection", json::object(), bare);
    // Whether the answer was there at return is not checked, since the task may finish later.
    // wait() collects it in either case.
    EXPECT_EQ(*async.wait(), not_managed("check_connection"));
}

}  // namespace
}  // namespace dispatcher_test
