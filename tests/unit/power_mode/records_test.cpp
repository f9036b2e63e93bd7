/*
 * Pins the JSON form of the power mode and active window records, byte for byte when writing and
 * down to the error text when reading. Records are read from objects or from positional arrays,
 * from text or from parsed values, and are written compact or pretty. Each test feeds small
 * literals through the shared reader and writer and compares the result, so a change in key order,
 * defaults or error wording shows up here. The expected text for empty settings is shared, as
 * several records embed it.
 */
#include <gtest/gtest.h>

#include "active_window/active_window_records.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "power_mode/power_mode_records.hpp"

namespace {

using namespace orvane;
using orvane::power_mode::PowerModeConfig;
using orvane::power_mode::PowerModeSettings;
using orvane::power_mode::SpaceVocabulary;

// Unset fields are written as null and not left out. The order is fixed: the eight overrides
// first, then the six hints from asr_hotwords to vocabulary.
const std::string kNullSettings =
    R"({"asr_language":null,"auto_punctuation":null,"audio_encoding":null,"recording_mode":null,)"
    R"("input_device":null,"preferred_ai_provider":null,"preferred_ai_model":null,"preferred_asr_provider":null,)"
    R"("asr_hotwords":null,"asr_prompt":null,"prompt_preset":null,"prompt_template_id":null,)"
    R"("llm_system_prompt":null,"vocabulary":null})";

// Only id, name and emoji are given. The unknown key "future" holds a nested value, which the
// reader must skip as a whole.
TEST(PowerModeRecords, MinimalModeTakesEveryDefaultAndWritesEveryKey) {
    // Missing times default to the current time. The clock may move on during the test, so the
    // times are checked against readings taken before and after, not for equality.
    const auto before = power_mode::now_secs();
    auto read = core::json::read_text<PowerModeConfig>(
        R"({"id":"a","name":"Work","emoji":"💼","future":[1,{}]})");
    ASSERT_TRUE(read.ok()) << read.error();
    const auto& c = read.value();
    EXPECT_FALSE(c.icon.has_value());
    EXPECT_TRUE(c.is_enabled);
    EXPECT_FALSE(c.is_default);
    EXPECT_TRUE(c.app_configs.empty() && c.url_configs.empty());
    EXPECT_EQ(c.settings, PowerModeSettings{});
    EXPECT_GE(c.created_at, before);
    EXPECT_LE(c.updated_at, power_mode::now_secs());

    // A copy with set times, because the defaults differ from run to run and could not be compared
    // with a literal.
    PowerModeConfig fixed = c;
    fixed.created_at = -5;  // signed times
    fixed.updated_at = 7;
    EXPECT_EQ(
        core::json::write_compact(fixed),
        R"({"id":"a","name":"Work","emoji":"💼","icon":null,"app_configs":[],"url_configs":[],"settings":)" +
            kNullSettings +
            R"(,"is_enabled":true,"is_default":false,"created_at":-5,"updated_at":7})");
}

// The error text is part of the contract, including the position, so the whole string is compared.
TEST(PowerModeRecords, ReadFailuresTable) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Columns count from 1 and point at the last character read. A missing field is known only at
    // the closing brace, column 32 in the first case. A duplicate is caught at the second key: 10
    // characters up to the comma plus 4 for "id" give 14. The integer 9223372036854775808 is one
    // above the largest i64, so it is an invalid value and not an invalid type.
    const Case cases[] = {
        {R"({"id":"a","name":"n","icon":"x"})", "missing field `emoji` at line 1 column 32"},
        {R"({"id":"a","name":"n","emoji":null})",
         "invalid type: null, expected a string at line 1 column 33"},
        {R"({"id":"a","name":"n","emoji":"e","is_enabled":null})",
         "invalid type: null, expected a boolean at line 1 column 50"},
        {R"({"id":"a","name":"n","emoji":"e","settings":null})",
         "invalid type: null, expected struct PowerModeSettings at line 1 column 48"},
        {R"({"id":"a","id":"b","name":"n","emoji":"e"})",
         "duplicate field `id` at line 1 column 14"},
        {R"({"id":"a","name":"n","emoji":"e","created_at":1.5})",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 49"},
        {R"({"id":"a","name":"n","emoji":"e","created_at":"12"})",
         "invalid type: string \"12\", expected i64 at line 1 column 50"},
        {R"({"id":"a","name":"n","emoji":"e","created_at":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 65"},
        {R"({"id":"a","name":"n","emoji":"e","app_configs":[{"id":"x","app_name":"A"}]})",
         "missing field `bundle_identifier` at line 1 column 73"},
        {R"(["a","b"])",
         "invalid length 2, expected struct PowerModeConfig with 11 elements at line 1 column 9"},
        {R"("x")",
         "invalid type: string \"x\", expected struct PowerModeConfig at line 1 column 3"},
    };
    for (const auto& c : cases) {
        auto read = core::json::read_text<PowerModeConfig>(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
    }
}

// Records may also come as arrays with the fields in written order. How short such an array may be
// depends on which trailing fields have a default.
TEST(PowerModeRecords, PositionalFormsAndTheirLengths) {
    // Three is the minimum for a mode: id, name and emoji have no default, and two elements are
    // refused in the table above.
    auto three = core::json::read_text<PowerModeConfig>(R"(["i","n","e"])");
    ASSERT_TRUE(three.ok()) << three.error();
    EXPECT_EQ(three.value().id, "i");
    EXPECT_EQ(three.value().name, "n");
    EXPECT_EQ(three.value().emoji, "e");
    EXPECT_TRUE(three.value().is_enabled);

    // The eight overrides must be there; the six hints may be left off.
    auto eight =
        core::json::read_text<PowerModeSettings>(R"(["en",false,null,null,null,null,null,null])");
    ASSERT_TRUE(eight.ok()) << eight.error();
    EXPECT_EQ(eight.value().asr_language, "en");
    EXPECT_EQ(eight.value().auto_punctuation, false);
    // One short of the eight. The message still names 14 elements, the full count of 8 + 6, and
    // column 37 is the closing bracket.
    auto seven =
        core::json::read_text<PowerModeSettings>(R"(["en",false,null,null,null,null,null])");
    ASSERT_FALSE(seven.ok());
    EXPECT_EQ(
        seven.error(),
        "invalid length 7, expected struct PowerModeSettings with 14 elements at line 1 column 37");

    // Here the input is an already parsed value, so the errors carry no line or column.
    struct Case {
        nlohmann::json value;
        const char* error;
    };
    // Too few and too many elements get different messages: one names the record and its 3
    // elements, the other only says that fewer were expected.
    const Case from_values[] = {
        {nlohmann::json::array({"i"}),
         "invalid length 1, expected struct AppConfig with 3 elements"},
        {nlohmann::json::array({"i", "b", "a", "extra"}),
         "invalid length 4, expected fewer elements in array"},
    };
    for (const auto& c : from_values) {
        auto read = core::json::read_value<power_mode::AppConfig>(c.value);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), c.error);
    }
    auto url = core::json::read_value<power_mode::UrlConfig>(nlohmann::json::array({"i"}));
    EXPECT_EQ(url.error(), "invalid length 1, expected struct UrlConfig with 2 elements");
    // An empty array is enough for the vocabulary, since each of its fields has a default, unlike
    // the overrides of the settings.
    auto vocab = core::json::read_text<SpaceVocabulary>("[]");
    ASSERT_TRUE(vocab.ok());
    EXPECT_EQ(vocab.value(), SpaceVocabulary{});
}

// Checks that what is read comes out again in the full form, with absent keys filled in.
TEST(PowerModeRecords, SettingsAndVocabularyRoundTrip) {
    auto empty = core::json::read_text<PowerModeSettings>("{}");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(core::json::write_compact(empty.value()), kNullSettings);

    // false is a real override and must not be confused with null, which means that the mode
    // leaves the user's value alone.
    auto off = core::json::read_text<PowerModeSettings>(R"({"auto_punctuation":false})");
    ASSERT_TRUE(off.ok());
    EXPECT_EQ(off.value().auto_punctuation, std::optional<bool>(false));
    auto unset = core::json::read_text<PowerModeSettings>(R"({"auto_punctuation":null})");
    EXPECT_FALSE(unset.value().auto_punctuation.has_value());

    // A repeated key inside a map is allowed and the last value wins, so "k" ends as "2". A
    // repeated field of a record is an error, as the table above shows.
    auto vocab =
        core::json::read_text<SpaceVocabulary>(R"({"corrections":{"k":"1","k":"2"},"x":0})");
    ASSERT_TRUE(vocab.ok()) << vocab.error();
    EXPECT_EQ(vocab.value().corrections.at("k"), "2");
    EXPECT_EQ(core::json::write_compact(vocab.value()),
              R"({"names":[],"terms":[],"corrections":{"k":"2"},"abbreviations":{}})");
    EXPECT_EQ(core::json::write_compact(SpaceVocabulary{}),
              R"({"names":[],"terms":[],"corrections":{},"abbreviations":{}})");
}

// Covers the written forms: the mode list uses the pretty writer, the session and the lookup
// results the compact one.
TEST(PowerModeRecords, ListIsPrettyAndSessionAndLookupsCompact) {
    // An empty list stays on one line even in pretty form, with no line break between the
    // brackets.
    EXPECT_EQ(core::json::write_pretty(std::vector<PowerModeConfig>{}), "[]");

    power_mode::PowerModeSession session;
    session.config_id = "c";
    session.original_settings.asr_language = "zh";
    session.original_settings.auto_punctuation = true;
    session.started_at = 42;
    const std::string snapshot = kNullSettings.substr(0, kNullSettings.size());
    // The session embeds the full settings, nulls included, so two set fields still give fourteen
    // keys.
    EXPECT_EQ(
        core::json::write_compact(session),
        R"({"config_id":"c","original_settings":{"asr_language":"zh","auto_punctuation":true,)"
        R"("audio_encoding":null,"recording_mode":null,"input_device":null,"preferred_ai_provider":null,)"
        R"("preferred_ai_model":null,"preferred_asr_provider":null,"asr_hotwords":null,"asr_prompt":null,)"
        R"("prompt_preset":null,"prompt_template_id":null,"llm_system_prompt":null,"vocabulary":null},)"
        R"("started_at":42})");

    // Lookup results keep their empty fields as null as well, so a reader can count on the keys
    // being there.
    EXPECT_EQ(core::json::write_compact(active_window::ActiveWindowInfo{}),
              R"({"bundle_id":null,"app_name":null,"url":null})");
    EXPECT_EQ(core::json::write_compact(active_window::InstalledApp{"b", "N", std::nullopt}),
              R"({"bundle_identifier":"b","name":"N","icon_path":null})");
}

}  // namespace
