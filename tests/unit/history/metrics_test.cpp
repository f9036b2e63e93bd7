#include "history/metrics.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using orvane::history::compute_metrics;
using orvane::history::HistoryEntry;
using orvane::history::HistoryMetrics;

constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();

struct Dictation {
    std::string response_text;
    std::string transcript;
    std::optional<std::uint64_t> duration_seconds;
};

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

struct MetricsCase {
    std::string name;
    std::vector<Dictation> dictations;
    HistoryMetrics expected;  // seconds, characters, saved, per minute
};

TEST(HistoryMetrics, HandComputedTable) {
    const std::string forty_two = repeat("x", 42);
    const MetricsCase cases[] = {
        {"empty history", {}, {0, 0, 0, 0}},
        // 42 / 84 * 60 = 30 s; typing 42 / 30 * 60 = 84 s; 42 * 60 / 30 = 84.
        {"one entry without duration", {{forty_two, "", std::nullopt}}, {30, 42, 54, 84}},
        // Typing (84 s) is below 120 s: nothing saved.
        {"plus an empty entry of 90 s",
         {{forty_two, "", std::nullopt}, {"", "", 90}},
         {120, 42, 0, 21}},
        // 0.714 s rounds to 1; typing 2 s.
        {"one character without duration", {{"a", "", std::nullopt}}, {1, 1, 1, 60}},
        // 0.5 per minute rounds away from zero.
        {"one character over 120 s", {{"a", "", 120}}, {120, 1, 0, 1}},
        // 2.5 per minute rounds away from zero (not to even).
        {"five characters over 120 s", {{"abcde", "", 120}}, {120, 5, 0, 3}},
        // A present duration of 0 counts as 0, not as an estimate.
        {"zero duration", {{"0123456789", "", 0}}, {0, 10, 20, 0}},
        {"zero duration with empty texts", {{"", "", 0}}, {0, 0, 0, 0}},
        {"blank response counts the transcript",
         {{" \n\r\n ", "a b\tc\n", std::nullopt}},
         {2, 3, 4, 90}},
        // U+3000, U+00A0 and U+2028 are blank; an ideograph and an emoji count one each.
        {"unicode blanks and wide characters",
         {{"\u3000\u00A0\u2028", "你好👍", std::nullopt}},
         {2, 3, 4, 90}},
        // Control characters are not blank, so the response is measured (and counts 0).
        {"control characters only",
         {{"\x01\x02\x7F\u0080\u009F", "hello", std::nullopt}},
         {0, 0, 0, 0}},
        // 1,000,000 / 84 * 60 = 714285.71 -> 714286 s; typing 2,000,000 s; 6e7 / 714286 = 83.99996.
        {"very long text",
         {{repeat("字", 1'000'000), "", std::nullopt}},
         {714286, 1'000'000, 1'285'714, 84}},
        {"very long text in one second",
         {{repeat("a", 1'000'000), "", 1}},
         {1, 1'000'000, 1'999'999, 60'000'000}},
        // The seconds sum stops at the largest value instead of wrapping round.
        {"saturating duration sum", {{"ab", "", u64_max}, {"cd", "", u64_max}}, {u64_max, 4, 0, 0}},
        {"estimates added to a full sum",
         {{"ab", "", u64_max}, {"cd", "", std::nullopt}},
         {u64_max, 4, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<HistoryEntry> entries;
        for (const auto& d : c.dictations) {
            entries.push_back(
                {"id", d.transcript, d.response_text, "Desktop", 0, d.duration_seconds});
        }
        const HistoryMetrics got = compute_metrics(entries);
        EXPECT_EQ(got.total_dictation_seconds, c.expected.total_dictation_seconds) << c.name;
        EXPECT_EQ(got.total_characters, c.expected.total_characters) << c.name;
        EXPECT_EQ(got.saved_seconds, c.expected.saved_seconds) << c.name;
        EXPECT_EQ(got.average_characters_per_minute, c.expected.average_characters_per_minute)
            << c.name;
    }
}

TEST(HistoryMetrics, CountsCodePointsThatAreNeitherBlankNorControl) {
    using orvane::history::counted_characters;
    EXPECT_EQ(counted_characters(""), 0u);
    EXPECT_EQ(counted_characters("a b\tc\n"), 3u);
    // Every White_Space character, U+0085 (also a control) included.
    EXPECT_EQ(counted_characters(
                  "\t\n\v\f\r \u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000"),
              0u);
    // Not White_Space: zero-width space, BOM and soft hyphen count.
    EXPECT_EQ(counted_characters("\u200B\uFEFF\u00AD"), 3u);
    EXPECT_EQ(counted_characters("e\u0301!"), 3u);  // a combining accent is its own code point
}

TEST(HistoryMetrics, EstimatesRoundHalfAwayAndClamp) {
    using orvane::history::estimated_seconds;
    EXPECT_EQ(estimated_seconds(0, 84.0), 0u);
    EXPECT_EQ(estimated_seconds(1, 84.0), 1u);
    EXPECT_EQ(estimated_seconds(4, 84.0), 3u);   // 2.857
    EXPECT_EQ(estimated_seconds(1, 120.0), 1u);  // 0.5, then at least 1
    EXPECT_EQ(estimated_seconds(u64_max, 30.0), u64_max);
}

}  // namespace
