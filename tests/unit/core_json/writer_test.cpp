/*
 * Compares the JSON writer's output, byte for byte, with literal texts. The early tests pass ready
 * nlohmann values to to_compact and to_pretty, and the float tests also call append_float and
 * display_float directly. The last test sends records and standard containers through write_pretty
 * and write_compact, which brings in the codecs, and reads one record back with read_text. The
 * tests share no state, so they can run in any order.
 */
#include "core/json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/json/number_format.hpp"
#include "test_records.hpp"

namespace orvane::core::json {
namespace {

using nlohmann::ordered_json;

TEST(JsonWrite, CompactHasNoWhiteSpaceAndKeepsInsertionOrder) {
    ordered_json j;
    j["z"] = 1;
    j["a"] = ordered_json::array({true, nullptr, -3, 2.5});
    j["m"] = ordered_json::object();
    j["e"] = ordered_json::array();
    EXPECT_EQ(to_compact(j), R"({"z":1,"a":[true,null,-3,2.5],"m":{},"e":[]})");
    EXPECT_EQ(to_compact(ordered_json::array()), "[]");
    EXPECT_EQ(to_compact(ordered_json("x")), R"("x")");
}

TEST(JsonWrite, RunTimeValuesSortTheirKeys) {
    // nlohmann::json keeps object keys sorted by byte value, unlike ordered_json. Capital B is
    // 0x42 and a is 0x61, so B comes first although it was given last, and the nested x and y are
    // sorted as well.
    nlohmann::json j = {{"b", 1}, {"a", {{"y", 1}, {"x", 2}}}, {"B", 3}};
    EXPECT_EQ(to_compact(j), R"({"B":3,"a":{"x":2,"y":1},"b":1})");
}

// Filled containers put each element on its own line, while empty ones stay closed up as [] or {}
// at any depth.
TEST(JsonWrite, PrettyIndentsByTwoWithoutTrailingNewline) {
    ordered_json j;
    j["name"] = "n";
    j["list"] = ordered_json::array({1, ordered_json::object({{"inner", ordered_json::array()}})});
    j["empty"] = ordered_json::object();
    j["none"] = nullptr;
    EXPECT_EQ(to_pretty(j),
              "{\n"
              "  \"name\": \"n\",\n"
              "  \"list\": [\n"
              "    1,\n"
              "    {\n"
              "      \"inner\": []\n"
              "    }\n"
              "  ],\n"
              "  \"empty\": {},\n"
              "  \"none\": null\n"
              "}");
    EXPECT_EQ(to_pretty(ordered_json::array()), "[]");
    EXPECT_EQ(to_pretty(ordered_json::object()), "{}");
    EXPECT_EQ(to_pretty(ordered_json(5)), "5");
}

// The last case holds two kinds of bad UTF-8: 0xFF, which cannot occur at all, and 0xC3, a lead
// byte with nothing after it. Each becomes U+FFFD, the bytes EF BF BD. The literals are split
// before b because a hex escape would take that letter as another digit.
TEST(JsonWrite, StringsEscapeOnlyQuotesBackslashesAndControls) {
    // 0x1f is the last control below the space and gets an escape, while 0x7f and the slash pass
    // through unchanged. The tail holds UTF-8 sequences of two, three and four bytes, which must
    // also come out as they are.
    const std::string s = "q\"b\\s/\n\t\b\f\r\x01\x1f\x7f \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
    EXPECT_EQ(
        to_compact(ordered_json(s)),
        "\"q\\\"b\\\\s/\\n\\t\\b\\f\\r\\u0001\\u001f\x7f \xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"");
    // The count constructor is needed to get a string of one NUL byte, since a plain "\0" literal
    // would give an empty string.
    EXPECT_EQ(to_compact(ordered_json(std::string(1, '\0'))), R"("\u0000")");
    // Keys follow the same rules.
    EXPECT_EQ(to_compact(ordered_json::object({{"k\"\xC3\xA9", 1}})), "{\"k\\\"\xC3\xA9\":1}");
    // Bytes that are not UTF-8 cannot be written as such.
    EXPECT_EQ(to_compact(ordered_json(std::string("a\xFF"
                                                  "b\xC3"))),
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\"");
}

TEST(JsonWrite, FloatsInShortestRoundTripForm) {
    // The neighbouring rows pin down where the form changes: 1e15 is still written out but 1e16
    // takes an exponent, and 1.5e-5 is written out but 1e-6 is not. The rows near the end are the
    // smallest and largest positive finite doubles, then NaN and infinity, which JSON numbers
    // cannot express.
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},
        {-1.0, "-1.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {100.0, "100.0"},
        {123.456, "123.456"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1e20, "1e20"},
        {1.2345678901234568e17, "1.2345678901234568e17"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {1.5e-5, "0.000015"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [v, text] : cases) {
        // A fresh string for each row keeps the text of earlier rows out of the comparison.
        std::string out;
        append_float(out, v);
        EXPECT_EQ(out, text) << v;
        EXPECT_EQ(to_compact(ordered_json(v)), text);
    }
    // Only the double gets a fraction; the signed and unsigned integers stay bare.
    EXPECT_EQ(to_compact(ordered_json::array({1.0, 2, 2u})), "[1.0,2,2]");
}

TEST(JsonWrite, FloatsInErrorTextsNeverUseAnExponent) {
    EXPECT_EQ(display_float(1.0), "1.0");
    EXPECT_EQ(display_float(1.5), "1.5");
    EXPECT_EQ(display_float(-0.0), "-0.0");
    // The same value is "1e20" in JSON text, so the two formatters cannot stand in for each other.
    EXPECT_EQ(display_float(1e20), "100000000000000000000.0");
    EXPECT_EQ(display_float(1.5e-7), "0.00000015");
    EXPECT_EQ(display_float(123.25), "123.25");
}

TEST(JsonWrite, RecordsRoundTripInDeclarationOrder) {
    test::Settings s;
    s.server_url = "https://a.example";
    s.asr_language = "zh";
    s.input_device = "\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E \"USB\"";
    const std::string pretty = write_pretty(s);
    EXPECT_EQ(pretty,
              "{\n"
              "  \"server_url\": \"https://a.example\",\n"
              "  \"asr_language\": \"zh\",\n"
              "  \"auto_punctuation\": true,\n"
              "  \"show_in_dock\": true,\n"
              "  \"input_device\": \"\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E \\\"USB\\\"\",\n"
              "  \"ui_language\": \"system\"\n"
              "}");
    // From here on the device is empty, so both the compact text and the record read back below
    // cover the null case.
    s.input_device.reset();
    EXPECT_EQ(write_compact(s),
              R"({"server_url":"https://a.example","asr_language":"zh","auto_punctuation":true,)"
              R"("show_in_dock":true,"input_device":null,"ui_language":"system"})");
    const auto back = read_text<test::Settings>(write_pretty(s));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value().server_url, s.server_url);
    EXPECT_EQ(back.value().input_device, std::nullopt);

    EXPECT_EQ(write_compact(std::vector<test::Category>{test::Category::Abbreviation}),
              R"(["abbreviation"])");
    EXPECT_EQ(write_compact(std::optional<int>()), "null");
    // The map has already sorted its keys, so a comes out first although b was listed first.
    EXPECT_EQ(write_compact(std::map<std::string, int>{{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})");
    // Widened to double, 0.1f is about 0.10000000149, so the short text shows that a float is
    // formatted at its own precision.
    EXPECT_EQ(write_compact(0.1f), "0.1");
    EXPECT_EQ(write_compact(nlohmann::json{{"b", 1}, {"a", {1.5, "x"}}}),
              R"({"a":[1.5,"x"],"b":1})");
}

}  // namespace
}  // namespace orvane::core::json
