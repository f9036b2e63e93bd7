/*
 * Fixes the JSON form of history entries and metrics in both directions. Reading is checked for
 * the fields it tolerates and the errors it reports, and writing for key order, escaping and
 * layout. The history file has its own text function beside the general pretty writer, so the
 * tests hold both to one literal and then compare them on awkward bytes and extreme numbers.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "history/history_file.hpp"
#include "history/history_records.hpp"

namespace {

using orvane::history::HistoryEntry;
using orvane::history::HistoryMetrics;
namespace json = orvane::core::json;

// Supplies the four string fields and closes the object. The tail must start with a comma and
// bring the timestamp, since without it the entry lacks a required field.
std::string entry_json(const std::string& tail) {
    return R"({"id":"a","transcript":"t","response_text":"r","app_name":"Desktop")" + tail + "}";
}

TEST(HistoryEntryJson, ReadsMissingAndNullDurationAsAbsentAndSkipsUnknownKeys) {
    for (const std::string& tail : {std::string(R"(,"timestamp":-5)"),
                                    std::string(R"(,"timestamp":-5,"duration_seconds":null)"),
                                    std::string(R"(,"extra":[{"x":1}],"timestamp":-5)")}) {
        auto read = json::read_text<HistoryEntry>(entry_json(tail));
        ASSERT_TRUE(read.ok()) << tail << ": " << read.error();
        EXPECT_EQ(read.value(), (HistoryEntry{"a", "t", "r", "Desktop", -5, std::nullopt})) << tail;
    }
    // The duration is 2^64 - 1, the largest unsigned 64-bit value; a detour through a signed
    // integer or a double would not preserve it.
    auto with_duration = json::read_text<HistoryEntry>(
        entry_json(R"(,"timestamp":1,"duration_seconds":18446744073709551615)"));
    ASSERT_TRUE(with_duration.ok()) << with_duration.error();
    EXPECT_EQ(with_duration.value().duration_seconds, 18446744073709551615ULL);
}

// The numeric cases sit just outside what each type takes: 9223372036854775808 is 2^63, one more
// than a signed 64-bit integer holds, and 2e3 is a whole number but is refused because of its
// exponent form. A null is accepted for the duration only, not for a string field.
TEST(HistoryEntryJson, RejectsWhatTheFileRulesRefuse) {
    struct Case {
        std::string text;
        // Searched for anywhere in the reader's message, so it need not include the position or
        // other surrounding text.
        std::string error;
    } cases[] = {
        {R"({"id":"a","transcript":"t","app_name":"D","timestamp":1})",
         "missing field `response_text`"},
        {R"({"id":"a","transcript":"t","response_text":"r","app_name":null,"timestamp":1})",
         "invalid type: null, expected a string"},
        {entry_json(R"(,"timestamp":1.5)"), "invalid type: floating point `1.5`, expected i64"},
        {entry_json(R"(,"timestamp":9223372036854775808)"), "expected i64"},
        {entry_json(R"(,"timestamp":1,"duration_seconds":-1)"),
         "invalid value: integer `-1`, expected u64"},
        {entry_json(R"(,"timestamp":1,"duration_seconds":2e3)"), "expected u64"},
        {R"({"id":"a","id":"b","transcript":"t","response_text":"r","app_name":"D","timestamp":1})",
         "duplicate field `id`"},
        {"\xEF\xBB\xBF" + entry_json(R"(,"timestamp":1)"), ""},
        {entry_json(R"(,"timestamp":1)") + "x", ""},
    };
    for (const auto& c : cases) {
        auto read = json::read_text<HistoryEntry>(c.text);
        ASSERT_FALSE(read.ok()) << c.text;
        EXPECT_NE(read.error().find(c.error), std::string::npos)
            << c.text << " -> " << read.error();
    }
}

TEST(HistoryEntryJson, WritesAllSixKeysCompactWithNullDurationAndUnescapedText) {
    // Non-ASCII text must come out as plain UTF-8, while quotes, backslashes and line breaks are
    // still escaped.
    HistoryEntry entry{"id-1", "你好 \"quoted\"", "line\nbreak\\", "", -5, std::nullopt};
    EXPECT_EQ(json::write_compact(entry),
              R"({"id":"id-1","transcript":"你好 \"quoted\"","response_text":"line\nbreak\\",)"
              R"("app_name":"","timestamp":-5,"duration_seconds":null})");
    // Zero is a real duration and must not turn into null. The closing brace in the searched text
    // also shows that the key comes last.
    entry.duration_seconds = 0;
    EXPECT_NE(json::write_compact(entry).find(R"("duration_seconds":0})"), std::string::npos);
}

TEST(HistoryEntryJson, PrettyListIsTheFileForm) {
    std::vector<HistoryEntry> list{{"b", "t2", "r2", "Desktop", 1700000001, 3},
                                   {"a", "t1", "", "Desktop", 1700000000, std::nullopt}};
    // Two spaces per level, one space after each colon and no line break after the final bracket.
    // An empty list is just the two brackets, with no line break between them.
    const std::string file_form =
        "[\n"
        "  {\n"
        "    \"id\": \"b\",\n"
        "    \"transcript\": \"t2\",\n"
        "    \"response_text\": \"r2\",\n"
        "    \"app_name\": \"Desktop\",\n"
        "    \"timestamp\": 1700000001,\n"
        "    \"duration_seconds\": 3\n"
        "  },\n"
        "  {\n"
        "    \"id\": \"a\",\n"
        "    \"transcript\": \"t1\",\n"
        "    \"response_text\": \"\",\n"
        "    \"app_name\": \"Desktop\",\n"
        "    \"timestamp\": 1700000000,\n"
        "    \"duration_seconds\": null\n"
        "  }\n"
        "]";
    EXPECT_EQ(json::write_pretty(list), file_form);
    EXPECT_EQ(orvane::history::history_file_text(list), file_form);
    EXPECT_EQ(json::write_pretty(std::vector<HistoryEntry>{}), "[]");
    EXPECT_EQ(orvane::history::history_file_text({}), "[]");
}

TEST(HistoryEntryJson, FileTextIsThePrettyWriterByteForByte) {
    // The first entry holds escapes, control characters and valid multi-byte text. The second
    // holds broken UTF-8 (a stray byte, cut-off sequences, an encoded surrogate), a NUL and number
    // extremes. Literals are split after some hex escapes because a following a or b would be read
    // as another hex digit.
    const std::vector<HistoryEntry> list{
        {"q\"b\\s/", "\n\t\b\f\r\x01\x1f\x7f", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "", 0, 0},
        {"",
         "a\xFF"
         "b\xC3",
         "\xE4\xBD"
         "a\xED\xA0\x80",
         std::string(1, '\0'), std::numeric_limits<std::int64_t>::min(),
         std::numeric_limits<std::uint64_t>::max()},
        {"x", "", "", "Desktop", std::numeric_limits<std::int64_t>::max(), std::nullopt},
    };
    // Growing prefixes put each entry in last place once, where no comma follows it, and the first
    // failing n points to the entry that differs.
    for (std::size_t n = 1; n <= list.size(); ++n) {
        const std::vector<HistoryEntry> prefix(list.begin(),
                                               list.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(orvane::history::history_file_text(prefix), json::write_pretty(prefix)) << n;
    }
}

// Distinct values show that no two fields are swapped, and the last one that the full unsigned
// range is written digit for digit.
TEST(HistoryMetricsJson, WritesFourKeysInOrder) {
    EXPECT_EQ(
        json::write_compact(HistoryMetrics{}),
        R"({"total_dictation_seconds":0,"total_characters":0,"saved_seconds":0,"average_characters_per_minute":0})");
    EXPECT_EQ(
        json::write_compact(HistoryMetrics{1, 2, 3, 18446744073709551615ULL}),
        R"({"total_dictation_seconds":1,"total_characters":2,"saved_seconds":3,"average_characters_per_minute":18446744073709551615})");
}

}  // namespace
