/*
 * Checks how parsed JSON is turned into typed C++ values and what is said when it does not fit.
 * The same target types are read by two roads: read_text, whose errors end in a line and column,
 * and read_value, which takes an nlohmann tree and has no place to report. The cases go from
 * single integers through lists, maps and optionals to records, given as objects or as arrays of
 * field values, and end with string enums. Expected messages are compared whole, so wording,
 * backquotes and columns are all part of what is fixed here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "test_records.hpp"

namespace orvane::core::json {
namespace {

using test::Category;
using test::Mode;
using test::One;
using test::Settings;
using test::UrlConfig;

// Gives the error of reading text as T, or "<read>" if it succeeded, so that an unexpected success
// fails as a readable mismatch. T has to be named by the caller, as it cannot be deduced from the
// text.
template <class T>
std::string text_error(std::string_view text) {
    auto r = read_text<T>(text);
    return r.ok() ? "<read>" : r.error();
}

// The counterpart for trees already in memory. The parameter is a json, so callers can pass bare
// numbers, strings or braced pairs and let nlohmann convert them.
template <class T>
std::string value_error(const nlohmann::json& j) {
    auto r = read_value<T>(j);
    return r.ok() ? "<read>" : r.error();
}

struct Case {
    std::string text;
    std::string expected;
};

TEST(JsonRead, IntegersKeepTheirWidthAndSignedness) {
    // The place depends on what was found. A scalar is reported at its last byte, so 1.0 gives
    // column 3; a list or map is reported just before its opening bracket, so [5] gives column 0
    // and a leading blank makes it 1. A number written as a float is the wrong type even when it
    // is whole, while an integer outside the range is the right type with a wrong value. Floats
    // are printed with the shortest digits that identify them, hence 18446744073709552000.0 for
    // 2^64.
    const Case cases[] = {
        {"1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
        {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
        {"1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3"},
        {"1e20",
         "invalid type: floating point `100000000000000000000.0`, expected u64 at line 1 column 4"},
        {"18446744073709551616",
         "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"},
        {"\"5\"", "invalid type: string \"5\", expected u64 at line 1 column 3"},
        {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
        {"null", "invalid type: null, expected u64 at line 1 column 4"},
        {"[5]", "invalid type: sequence, expected u64 at line 1 column 0"},
        {" {}", "invalid type: map, expected u64 at line 1 column 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_error<std::uint64_t>(c.text), c.expected) << c.text;

    EXPECT_EQ(read_text<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
    EXPECT_EQ(read_text<std::uint8_t>("255").value(), 255);
    EXPECT_EQ(text_error<std::uint8_t>("300"),
              "invalid value: integer `300`, expected u8 at line 1 column 3");
    EXPECT_EQ(text_error<std::uint8_t>("-1"),
              "invalid value: integer `-1`, expected u8 at line 1 column 2");
    EXPECT_EQ(read_text<std::int8_t>("-128").value(), -128);
    EXPECT_EQ(text_error<std::int8_t>("-129"),
              "invalid value: integer `-129`, expected i8 at line 1 column 4");
    EXPECT_EQ(text_error<std::int8_t>("128"),
              "invalid value: integer `128`, expected i8 at line 1 column 3");
    EXPECT_EQ(read_text<std::int16_t>("-32768").value(), -32768);
    EXPECT_EQ(text_error<std::uint16_t>("65536"),
              "invalid value: integer `65536`, expected u16 at line 1 column 5");
    EXPECT_EQ(text_error<std::uint32_t>("4294967296"),
              "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
    EXPECT_EQ(text_error<std::int32_t>("2.5"),
              "invalid type: floating point `2.5`, expected i32 at line 1 column 3");
    EXPECT_EQ(read_text<std::int64_t>("-9223372036854775808").value(), INT64_MIN);
    // Non-negative integers are held as unsigned after parsing, so a signed target has to accept
    // them by range and not by kind. This is the largest that fits.
    EXPECT_EQ(read_text<std::int64_t>("9223372036854775807").value(), INT64_MAX);
    // One more is 2^63, which still parses as an unsigned integer and so fails as an invalid
    // value, not as a floating point number.
    EXPECT_EQ(text_error<std::int64_t>("9223372036854775808"),
              "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
    EXPECT_EQ(text_error<std::int64_t>("1.5"),
              "invalid type: floating point `1.5`, expected i64 at line 1 column 3");
}

// Conversion goes one way: an integer may fill a float, but a float never fills an integer, and 1
// is not taken for true. The escaped string in the last case also shows that columns count bytes,
// not characters: é takes two of them, which puts the closing quote at 19.
TEST(JsonRead, FloatsBooleansAndStrings) {
    EXPECT_EQ(read_text<double>("1").value(), 1.0);
    EXPECT_EQ(read_text<double>("-3").value(), -3.0);
    EXPECT_EQ(read_text<double>("0.25").value(), 0.25);
    EXPECT_EQ(text_error<double>("\"1\""),
              "invalid type: string \"1\", expected f64 at line 1 column 3");
    EXPECT_EQ(text_error<float>("null"), "invalid type: null, expected f32 at line 1 column 4");
    EXPECT_EQ(text_error<bool>("1"),
              "invalid type: integer `1`, expected a boolean at line 1 column 1");
    EXPECT_EQ(text_error<bool>("\"x\""),
              "invalid type: string \"x\", expected a boolean at line 1 column 3");
    EXPECT_EQ(text_error<std::string>("[1]"),
              "invalid type: sequence, expected a string at line 1 column 0");
    EXPECT_EQ(text_error<std::string>("false"),
              "invalid type: boolean `false`, expected a string at line 1 column 5");
    // The found string is quoted with escapes for quotes, backslashes and controls.
    EXPECT_EQ(
        text_error<bool>(R"("a\"b\\c\n\u0001é")"),
        "invalid type: string \"a\\\"b\\\\c\\n\\u{1}é\", expected a boolean at line 1 column 19");
}

TEST(JsonRead, ListsMapsOptionalsAndOpaqueValues) {
    EXPECT_EQ(read_text<std::vector<int>>("[1, 2]").value(), (std::vector<int>{1, 2}));
    // Elements are read in order and the first failure ends the list, so 256, ending at byte 7, is
    // reported and the string after it is never mentioned.
    EXPECT_EQ(text_error<std::vector<std::uint8_t>>("[1, 256, \"x\"]"),
              "invalid value: integer `256`, expected u8 at line 1 column 7");
    EXPECT_EQ(text_error<std::vector<int>>("{}"),
              "invalid type: map, expected a sequence at line 1 column 0");
    EXPECT_EQ(text_error<std::vector<int>>("null"),
              "invalid type: null, expected a sequence at line 1 column 4");
    // In a map the last value of a repeated key wins, here 3 over 1. This differs from a record,
    // where a known field given twice is an error.
    const auto map = read_text<std::map<std::string, std::string>>(R"({"k":"1","j":"2","k":"3"})");
    const std::map<std::string, std::string> expected_map{{"j", "2"}, {"k", "3"}};
    EXPECT_EQ(map.value(), expected_map);
    using IntMap = std::map<std::string, int>;
    EXPECT_EQ(text_error<IntMap>("[]"),
              "invalid type: sequence, expected a map at line 1 column 0");
    EXPECT_EQ(read_text<std::optional<int>>("null").value(), std::nullopt);
    EXPECT_EQ(read_text<std::optional<int>>("7").value(), 7);
    // The optional itself leaves no trace in the message; a value that is not null is judged as
    // the inner type would judge it.
    EXPECT_EQ(text_error<std::optional<int>>("\"7\""),
              "invalid type: string \"7\", expected i32 at line 1 column 3");

    // Opaque JSON follows the map rule for repeated keys: the list first stored under b is
    // replaced by true.
    const auto any = read_text<nlohmann::json>(R"({"b":[1,-2,1.5,null],"a":{"x":"y"},"b":true})");
    EXPECT_EQ(any.value(), nlohmann::json::parse(R"({"a":{"x":"y"},"b":true})"));
    // The ordered variant must keep z in front; a plain nlohmann::json would sort a before it.
    const auto ordered = read_text<nlohmann::ordered_json>(R"({"z":1,"a":2})");
    EXPECT_EQ(ordered.value().begin().key(), "z");
}

TEST(JsonRead, RecordFromObject) {
    const auto full = read_text<Settings>(R"({
  "server_url": "https://a.example",
  "asr_language": "yue",
  "auto_punctuation": false,
  "show_in_dock": false,
  "input_device": "Mic",
  "ui_language": "ja"
})");
    // ASSERT and not EXPECT, because the checks that follow call value(), which only makes sense
    // on a successful result.
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full.value().server_url, "https://a.example");
    EXPECT_EQ(full.value().asr_language, "yue");
    EXPECT_FALSE(full.value().auto_punctuation);
    EXPECT_FALSE(full.value().show_in_dock);
    EXPECT_EQ(full.value().input_device, "Mic");
    EXPECT_EQ(full.value().ui_language, "ja");

    // Only the required keys: the others keep their defaults; unknown keys,
    // whatever they hold and however often, are skipped.
    const auto minimal =
        read_text<Settings>(R"({"future":{"deep":[1,{"x":null}]},"server_url":"u","future":1,)"
                            R"("asr_language":"zh","auto_punctuation":true,"input_device":null})");
    ASSERT_TRUE(minimal.ok()) << minimal.error();
    // True comes from the field's default, as the text has no show_in_dock. The first text sets it
    // to false, so the two together show that the default gives way to a given value.
    EXPECT_TRUE(minimal.value().show_in_dock);
    EXPECT_EQ(minimal.value().input_device, std::nullopt);
    EXPECT_EQ(minimal.value().ui_language, "system");
}

TEST(JsonRead, RecordFailuresNameTheFieldAndThePlace) {
    // Values and repeated keys are judged as they are met, but missing fields only at the closing
    // brace, once all members are known. So {"server_url":"u"} fails at byte 18, its brace, and
    // names asr_language as the first gap. For a repeated field the column is the end of the
    // second key, including a blank before the colon: 30 without it, 31 with it. The trailing
    // comma in the last case is met before the brace could raise a missing field.
    const Case cases[] = {
        {"{}", "missing field `server_url` at line 1 column 2"},
        {"{\n}", "missing field `server_url` at line 2 column 1"},
        {"{\n  \"server_url\": 5\n}",
         "invalid type: integer `5`, expected a string at line 2 column 17"},
        {"{\n  \"server_url\": \"u\",\n  \"server_url\": \"v\"\n}",
         "duplicate field `server_url` at line 3 column 14"},
        {R"({"server_url":"u"})", "missing field `asr_language` at line 1 column 18"},
        // The first missing field in declaration order, not in document order.
        {R"({"auto_punctuation":true})", "missing field `server_url` at line 1 column 25"},
        {R"({"server_url": null})", "invalid type: null, expected a string at line 1 column 19"},
        {R"({"server_url": true})",
         "invalid type: boolean `true`, expected a string at line 1 column 19"},
        {R"({"server_url": ["x"]})",
         "invalid type: sequence, expected a string at line 1 column 15"},
        {R"({"show_in_dock":null})", "invalid type: null, expected a boolean at line 1 column 20"},
        {R"({"show_in_dock":"yes"})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 21"},
        {R"({"input_device":5})",
         "invalid type: integer `5`, expected a string at line 1 column 17"},
        // A repeated member is judged at the repeated key, before its value.
        {R"({"server_url":"a","server_url":5})",
         "duplicate field `server_url` at line 1 column 30"},
        {R"({"server_url":"a","server_url" :"b"})",
         "duplicate field `server_url` at line 1 column 31"},
        {R"({"input_device":null,"input_device":null})",
         "duplicate field `input_device` at line 1 column 35"},
        // Errors come in document order: a bad value before a duplicate wins.
        {R"({"asr_language":1,"server_url":"a","server_url":"b"})",
         "invalid type: integer `1`, expected a string at line 1 column 17"},
        {R"("settings")",
         "invalid type: string \"settings\", expected struct Settings at line 1 column 10"},
        {"null", "invalid type: null, expected struct Settings at line 1 column 4"},
        {"12", "invalid type: integer `12`, expected struct Settings at line 1 column 2"},
        // Syntax errors anywhere in the text are reported as such.
        {R"({"server_url": "u",})", "trailing comma at line 1 column 20"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_error<Settings>(c.text), c.expected) << c.text;
}

TEST(JsonRead, NestedRecordsAndListsFailAsAWhole) {
    // The second record is the incomplete one: it spans bytes 23 to 32, and its own closing brace
    // is where the gap is reported. One bad element fails the whole list, and the good first one
    // is not returned.
    EXPECT_EQ(text_error<std::vector<UrlConfig>>(R"([{"id":"a","url":"b"},{"id":"a"}])"),
              "missing field `url` at line 1 column 32");
    EXPECT_EQ(text_error<Mode>(R"({"id":"m","name":"n","urls":[{"id":"a","url":1}]})"),
              "invalid type: integer `1`, expected a string at line 1 column 46");
    EXPECT_EQ(text_error<Mode>(R"({"id":"m","name":"n","urls":{}})"),
              "invalid type: map, expected a sequence at line 1 column 28");
    // A field with a default may be left out, but null does not count as left out: it is read as
    // the field's type and refused.
    EXPECT_EQ(text_error<Mode>(R"({"id":"m","name":"n","urls":null})"),
              "invalid type: null, expected a sequence at line 1 column 32");
    EXPECT_EQ(text_error<std::vector<UrlConfig>>(R"(["x"])"),
              "invalid type: string \"x\", expected struct UrlConfig at line 1 column 4");
}

TEST(JsonRead, RecordFromArrayOfFieldValues) {
    const auto url = read_text<UrlConfig>(R"(["a", "b"])");
    ASSERT_TRUE(url.ok()) << url.error();
    EXPECT_EQ(url.value().id, "a");
    EXPECT_EQ(url.value().url, "b");

    // A list that is too short is reported at its closing bracket, and the count in the message is
    // that of the elements found, not the index of the missing one.
    EXPECT_EQ(text_error<UrlConfig>("[]"),
              "invalid length 0, expected struct UrlConfig with 2 elements at line 1 column 2");
    EXPECT_EQ(text_error<UrlConfig>(R"(["a"])"),
              "invalid length 1, expected struct UrlConfig with 2 elements at line 1 column 5");
    // With both fields filled, the list is expected to close, so the place is the first byte of
    // the surplus element: "c" starts at byte 10. Its content does not matter.
    EXPECT_EQ(text_error<UrlConfig>(R"(["a","b","c"])"), "trailing characters at line 1 column 10");
    EXPECT_EQ(text_error<UrlConfig>("[\"a\",\"b\",\n  3]"),
              "trailing characters at line 2 column 3");
    EXPECT_EQ(text_error<UrlConfig>(R"(["a",1])"),
              "invalid type: integer `1`, expected a string at line 1 column 6");
    // A record with one field gets the singular "1 element".
    EXPECT_EQ(text_error<One>("[]"),
              "invalid length 0, expected struct One with 1 element at line 1 column 2");

    // A plain optional must be there (null allowed); defaulted fields may be left off.
    EXPECT_EQ(text_error<Mode>(R"(["i","n"])"),
              "invalid length 2, expected struct Mode with 6 elements at line 1 column 9");
    // The null fills the third place, a plain optional, and the three defaulted fields after it
    // are left off. Without the null the list ends at two elements and is refused, although the
    // same optional would accept null.
    const auto mode = read_text<Mode>(R"(["i","n",null])");
    ASSERT_TRUE(mode.ok()) << mode.error();
    EXPECT_TRUE(mode.value().enabled);
    EXPECT_EQ(mode.value().note, std::nullopt);
    // All six places are given, and the inner record is written as an array too, so the positional
    // form also has to work for records nested in a list.
    const auto mode2 = read_text<Mode>(R"(["i","n","ic",false,"x",[["u1","v1"]]])");
    ASSERT_TRUE(mode2.ok()) << mode2.error();
    EXPECT_EQ(mode2.value().icon, "ic");
    EXPECT_FALSE(mode2.value().enabled);
    EXPECT_EQ(mode2.value().note, "x");
    ASSERT_EQ(mode2.value().urls.size(), 1u);
    EXPECT_EQ(mode2.value().urls[0].url, "v1");

    // From a parsed value the same cases carry no position, and one element too
    // many is reported as an invalid length.
    EXPECT_EQ(value_error<UrlConfig>(nlohmann::json::array({"a"})),
              "invalid length 1, expected struct UrlConfig with 2 elements");
    // This wording differs from the text road, which says "trailing characters" for the same
    // surplus: a tree in memory has no text left over, only a known length of 3.
    EXPECT_EQ(value_error<UrlConfig>(nlohmann::json::array({"a", "b", "c"})),
              "invalid length 3, expected fewer elements in array");
}

TEST(JsonRead, ReadValueHasNoPositionSuffix) {
    EXPECT_EQ(value_error<Settings>(nlohmann::json::object()), "missing field `server_url`");
    EXPECT_EQ(value_error<Settings>({{"server_url", 5}}),
              "invalid type: integer `5`, expected a string");
    EXPECT_EQ(value_error<Settings>(
                  {{"server_url", "u"}, {"asr_language", "zh"}, {"auto_punctuation", nullptr}}),
              "invalid type: null, expected a boolean");
    // Only a record with a positional form reads an array.
    EXPECT_EQ(value_error<Settings>(nlohmann::json::array()),
              "invalid type: sequence, expected struct Settings");
    EXPECT_EQ(value_error<Settings>("x"), "invalid type: string \"x\", expected struct Settings");
    EXPECT_EQ(value_error<std::uint64_t>(-1), "invalid value: integer `-1`, expected u64");
    EXPECT_EQ(value_error<std::uint64_t>(1.0), "invalid type: floating point `1.0`, expected u64");
    // The nested braces form a list with one object, {"id":"a"}. The explicit json::array keeps
    // nlohmann from guessing between list and object.
    EXPECT_EQ(value_error<std::vector<Mode>>(nlohmann::json::array({{{"id", "a"}}})),
              "missing field `name`");

    const auto ok = read_value<Settings>({{"server_url", "u"},
                                          {"asr_language", "zh"},
                                          {"auto_punctuation", false},
                                          {"ui_language", "en"}});
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok.value().ui_language, "en");
    EXPECT_FALSE(ok.value().auto_punctuation);
}

TEST(JsonRead, StringEnums) {
    EXPECT_EQ(read_text<Category>(R"("term")").value(), Category::Term);
    // Names are matched with their exact case. The place is the closing quote, byte 6.
    EXPECT_EQ(text_error<Category>(R"("Term")"),
              "unknown variant `Term`, expected one of `name`, `term`, `abbreviation` at line 1 "
              "column 6");
    // The two roads disagree on purpose in this expectation: from text, a number where an enum
    // name should begin is reported like a syntax error at its first byte, while from a tree it is
    // a type error that also names the map form.
    EXPECT_EQ(text_error<Category>("5"), "expected value at line 1 column 1");
    EXPECT_EQ(value_error<Category>(5), "invalid type: integer `5`, expected string or map");
    EXPECT_EQ(value_error<Category>("x"),
              "unknown variant `x`, expected one of `name`, `term`, `abbreviation`");
    // The map form has the variant name as its key and null as its value, and reads the same as
    // the bare string "name".
    EXPECT_EQ(read_text<Category>(R"({"name":null})").value(), Category::Name);

    // Calls read_enum directly to reach lists of one and two names, which the three-name Category
    // cannot show. Here the failure is a thrown Error and not a result to be asked for ok().
    const Value two = parse(R"("c")");
    try {
        // The wording follows the number of names: one stands alone, two are joined by "or", and
        // the three of Category are listed after "one of".
        read_enum(two, {"a", "b"});
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "unknown variant `c`, expected `a` or `b` at line 1 column 3");
    }
    try {
        read_enum(two, {"a"});
        FAIL();
    } catch (const Error& e) {
        // The value does have a position, but message() leaves it out; what(), used above, appends
        // it.
        EXPECT_EQ(e.message(), "unknown variant `c`, expected `a`");
    }
}

}  // namespace
}  // namespace orvane::core::json
