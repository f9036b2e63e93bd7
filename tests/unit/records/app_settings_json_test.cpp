/*
 * Pins the JSON form of the application settings in both directions. One fully filled record is
 * compared with two fixed texts, pretty and compact, and read back; a default record and a minimal
 * object then show how absent values are written and filled in. The last test feeds bad input
 * through the text reader and the parsed-value reader and compares their error messages, so key
 * order, defaults and wording are all part of the contract.
 */
#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "settings/settings_record.hpp"

namespace orvane::settings {
namespace {

// Apart from the server address, whose default is a macro, each value differs from its default, so
// a field that is skipped on writing or reading shows up.
AppSettings full() {
    AppSettings s;
    s.server_url = "http://127.0.0.1:8080";
    s.asr_language = "yue";
    s.audio_encoding = "pcm";
    s.auto_punctuation = false;
    s.recording_mode = "hold";
    s.shortcut = "Control+Shift+\"K\"";
    s.show_in_dock = false;
    s.show_text_in_floating_window = true;
    // Holds one backslash and a real tab. In JSON they become two backslashes and \t, while the
    // non-ASCII characters stay as they are.
    s.input_device = "麦克风 \\ 1\t";
    s.preferred_ai_provider = "openai";
    s.preferred_ai_model = "gpt-4o";
    s.preferred_asr_provider = "whisper";
    s.ui_language = "ja";
    return s;
}

// A raw literal, so the backslashes in it are JSON's own escapes. The indent is two spaces and no
// newline follows the closing brace.
const char* kFullPretty = R"({
  "server_url": "http://127.0.0.1:8080",
  "asr_language": "yue",
  "audio_encoding": "pcm",
  "auto_punctuation": false,
  "recording_mode": "hold",
  "shortcut": "Control+Shift+\"K\"",
  "show_in_dock": false,
  "show_text_in_floating_window": true,
  "input_device": "麦克风 \\ 1\t",
  "preferred_ai_provider": "openai",
  "preferred_ai_model": "gpt-4o",
  "preferred_asr_provider": "whisper",
  "ui_language": "ja"
})";

const char* kFullCompact =
    R"({"server_url":"http://127.0.0.1:8080","asr_language":"yue","audio_encoding":"pcm",)"
    R"("auto_punctuation":false,"recording_mode":"hold","shortcut":"Control+Shift+\"K\"",)"
    R"("show_in_dock":false,"show_text_in_floating_window":true,"input_device":"麦克风 \\ 1\t",)"
    R"("preferred_ai_provider":"openai","preferred_ai_model":"gpt-4o",)"
    R"("preferred_asr_provider":"whisper","ui_language":"ja"})";

TEST(AppSettingsJson, FullRecordWritesExactlyAndReadsBack) {
    EXPECT_EQ(core::json::write_pretty(full()), kFullPretty);
    EXPECT_EQ(core::json::write_compact(full()), kFullCompact);
    auto back = core::json::read_text<AppSettings>(kFullPretty);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), full());
}

TEST(AppSettingsJson, DefaultRecordWritesNullsForAbsentValues) {
    // The macro is joined into the literal, so the expected text follows the configured address.
    // Absent optional values are written as null, not left out.
    EXPECT_EQ(core::json::write_compact(AppSettings{}),
              "{\"server_url\":\"" ORVANE_DEFAULT_SERVER_URL
              "\",\"asr_language\":\"zh\",\"audio_encoding\":\"opus\",\"auto_punctuation\":true,"
              "\"recording_mode\":\"toggle\",\"shortcut\":\"Control+Space\",\"show_in_dock\":true,"
              "\"show_text_in_floating_window\":false,\"input_device\":null,"
              "\"preferred_ai_provider\":null,\"preferred_ai_model\":null,"
              "\"preferred_asr_provider\":null,\"ui_language\":\"system\"}");
}

TEST(AppSettingsJson, MinimalObjectTakesTheDefaultsAndNullReadsAsAbsent) {
    // Gives the six required keys, a null and an unknown nested key. The null leaves
    // `input_device` absent, the unknown key is skipped, and missing fields such as `ui_language`
    // keep their defaults.
    auto s = core::json::read_text<AppSettings>(
        R"({"server_url":"u","asr_language":"l","audio_encoding":"e","auto_punctuation":true,)"
        R"("recording_mode":"m","shortcut":"s","input_device":null,"extra":{"deep":[null]}})");
    ASSERT_TRUE(s.ok()) << s.error();
    AppSettings expected;
    expected.server_url = "u";
    expected.asr_language = "l";
    expected.audio_encoding = "e";
    expected.recording_mode = "m";
    expected.shortcut = "s";
    EXPECT_EQ(s.value(), expected);
}

TEST(AppSettingsJson, StrictReadingFailures) {
    // The six required members without braces, so a case can append one bad member and fail on
    // that, not on a missing field.
    const std::string req =
        R"("server_url":"u","asr_language":"l","audio_encoding":"e","auto_punctuation":true,)"
        R"("recording_mode":"m","shortcut":"s")";
    struct Case {
        std::string text;
        std::string error;  // without the position suffix
        std::string position;
    };
    // The column is that of the last character read. In the duplicate case the second key ends at
    // character 30, so the error comes before its value is read; a missing field is noticed only
    // at the closing brace. An array is refused at column 0.
    const std::vector<Case> cases = {
        {"{}", "missing field `server_url`", " at line 1 column 2"},
        {R"({"server_url":"u"})", "missing field `asr_language`", " at line 1 column 18"},
        {R"({"server_url":"a","server_url":"b"})", "duplicate field `server_url`",
         " at line 1 column 30"},
        {R"({"server_url":null})", "invalid type: null, expected a string", " at line 1 column 18"},
        {"{" + req + R"(,"show_in_dock":"yes"})",
         "invalid type: string \"yes\", expected a boolean", " at line 1 column 138"},
        {"{" + req + R"(,"show_in_dock":null})", "invalid type: null, expected a boolean",
         " at line 1 column 137"},
        {"{" + req + R"(,"input_device":7})", "invalid type: integer `7`, expected a string",
         " at line 1 column 134"},
        {"\"x\"", "invalid type: string \"x\", expected struct AppSettings", " at line 1 column 3"},
        {"[]", "invalid type: sequence, expected struct AppSettings", " at line 1 column 0"},
        {R"(["https://a.example"])", "invalid type: sequence, expected struct AppSettings",
         " at line 1 column 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto from_text = core::json::read_text<AppSettings>(c.text);
        ASSERT_FALSE(from_text.ok());
        EXPECT_EQ(from_text.error(), c.error + c.position);
        // The duplicate case fails here too, but for another reason: one `server_url` is left
        // after parsing and the other required fields are missing, so only its message goes
        // unchecked.
        auto from_value = core::json::read_value<AppSettings>(nlohmann::json::parse(c.text));
        ASSERT_FALSE(from_value.ok());
        // A parsed value has no positions; nlohmann keeps the last of two equal keys.
        if (c.error.rfind("duplicate", 0) != 0) EXPECT_EQ(from_value.error(), c.error);
    }
}

}  // namespace
}  // namespace orvane::settings
