/*
 * Checks how build_vocabulary_context turns a vocabulary into the hints that go with a recording.
 * Disabled entries are dropped, the rest are sorted by usage count with the highest first, and the
 * first 50 are kept. These are then spread by category over two lists, names and terms, and two
 * maps, abbreviations and corrections. The order of these steps matters, and several tests use
 * sizes or counts that would give another result if it changed.
 */
#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "fixture.hpp"
#include "vocabulary/vocabulary_hints.hpp"

namespace orvane::vocabulary {
namespace {

using test::StoreFixture;

// Sets the fields the hints depend on and leaves the id and the times at their defaults. Usage
// defaults to 0, so entries made without it keep their list order when sorted.
VocabularyEntry entry(std::string term, VocabularyCategory category, std::uint32_t usage = 0,
                      std::optional<std::string> display_as = std::nullopt, bool enabled = true) {
    VocabularyEntry e;
    e.term = std::move(term);
    e.category = category;
    e.usage_count = usage;
    e.display_as = std::move(display_as);
    e.enabled = enabled;
    return e;
}

// Builds the store straight from the list instead of loading it, so no file has to exist.
network::VocabularyContext hints(std::vector<VocabularyEntry> entries) {
    VocabularyStorage store("unused.json", "unused_sync.json", std::move(entries));
    return build_vocabulary_context(store);
}

constexpr auto Name = VocabularyCategory::Name;
constexpr auto Term = VocabularyCategory::Term;
constexpr auto Phrase = VocabularyCategory::Phrase;
constexpr auto Correction = VocabularyCategory::Correction;
constexpr auto Abbreviation = VocabularyCategory::Abbreviation;

TEST(VocabularyHints, EmptyVocabularyGivesTwoEmptyMaps) {
    const auto c = hints({});
    EXPECT_TRUE(c.names.empty());
    EXPECT_TRUE(c.terms.empty());
    // Empty lists are left out of the JSON, while empty maps are still written as empty objects.
    EXPECT_EQ(network::to_value(c),
              nlohmann::json::parse(R"({"abbreviations":{},"corrections":{}})"));
}

TEST(VocabularyHints, UsageCountIsTheOnlyRankingKeyAndTheSortIsStable) {
    std::vector<VocabularyEntry> list = {entry("three", Term, 3), entry("seven-a", Term, 7),
                                         entry("seven-b", Term, 7), entry("one", Term, 1)};
    // The last-use times are set against the expected order: "one" is by far the most recent and
    // must still come last.
    list[3].last_used_at = 999999;  // plays no part
    list[0].last_used_at = 1;
    EXPECT_EQ(hints(list).terms, (std::vector<std::string>{"seven-a", "seven-b", "three", "one"}));
}

TEST(VocabularyHints, FiftyEnabledEntriesAfterFilterAndSort) {
    std::vector<VocabularyEntry> list;
    // All 60 have usage 0, so the stable sort leaves them as they are and the limit cuts off t50
    // to t59.
    for (int i = 0; i < 60; ++i) list.push_back(entry("t" + std::to_string(i), Term));
    auto c = hints(list);
    ASSERT_EQ(c.terms.size(), 50u);
    EXPECT_EQ(c.terms.front(), "t0");
    EXPECT_EQ(c.terms.back(), "t49");

    // Disabling t0 to t19 leaves 40 entries, t20 to t59. If the limit were applied before the
    // filter, only the 30 from t20 to t49 would remain.
    for (int i = 0; i < 20; ++i) list[i].enabled = false;
    c = hints(list);
    ASSERT_EQ(c.terms.size(), 40u);
    EXPECT_EQ(c.terms.front(), "t20");

    // A highly used entry late in the list takes a place from the tail.
    for (auto& e : list) e.enabled = true;
    // Usage 1 against 0 sorts this entry first, so 49 places are left for t0 to t48.
    list.push_back(entry("late", Name, 1));
    c = hints(list);
    EXPECT_EQ(c.names, std::vector<std::string>{"late"});
    EXPECT_EQ(c.terms.size(), 49u);
    EXPECT_EQ(c.terms.back(), "t48");

    // Corrections without display_as take a place but add nothing.
    std::vector<VocabularyEntry> empty_places(50, entry("c", Correction, 5));
    // Usage 0 puts this entry in place 51, behind the fifty corrections with usage 5, so it is cut
    // off although those add nothing themselves.
    empty_places.push_back(entry("t", Term, 0));
    c = hints(empty_places);
    EXPECT_TRUE(c.terms.empty());
    EXPECT_TRUE(c.corrections.empty());
}

TEST(VocabularyHints, EachCategoryHasItsPlace) {
    // No usage count is given above 0, so the sorted order is the order written here, and the
    // results can be read straight off the list.
    const auto c = hints({
        entry("Alice", Name), entry("k8s", Term), entry("ship it", Phrase),
        entry("Alice", Term),  // the same text in both lists
        entry("PR", Abbreviation, 0, std::string("pull request")),
        entry("TBD", Abbreviation),  // no display form: nothing
        entry("beta", Correction, 0, std::string("Beta")),
        entry("alpha", Correction, 0, std::string("")),  // an empty display form counts
        entry("gamma", Correction, 0, std::string("Gamma")),
        entry("beta", Correction, 0, std::string("BETA")),  // later wins
        entry("off", Correction, 0, std::string("OFF"), false),
        entry("k8s", Term),  // lists keep duplicates
    });
    EXPECT_EQ(c.names, std::vector<std::string>{"Alice"});
    // Phrases share the terms list with terms, mixed in sorted order and not grouped by category.
    EXPECT_EQ(c.terms, (std::vector<std::string>{"k8s", "ship it", "Alice", "k8s"}));
    EXPECT_EQ(c.abbreviations, nlohmann::json::parse(R"({"PR":"pull request"})"));
    EXPECT_EQ(c.corrections,
              nlohmann::json::parse(R"({"alpha":"","beta":"BETA","gamma":"Gamma"})"));
}

TEST(VocabularyHints, LaterEntryInSortedOrderWinsAMapKey) {
    const auto c = hints({entry("x", Correction, 1, std::string("low")),
                          entry("x", Correction, 9, std::string("high"))});
    // Sorting puts "high" (usage 9) first and "low" (usage 1) second. The map is filled in that
    // order and a later value overwrites, so the less used entry wins.
    EXPECT_EQ(c.corrections, nlohmann::json::parse(R"({"x":"low"})"));
}

// The exact bytes the recording context carries: keys in ascending byte
// order at every level, the maps' keys included.
TEST(VocabularyHints, ExactBytesInTheRecordingContext) {
    // The map keys are given out of order, beta before alpha and Zed before Abc, so the sorted
    // output can't come from insertion order.
    auto c = hints({entry("beta", Correction, 0, std::string("B")),
                    entry("alpha", Correction, 0, std::string("A")),
                    entry("gamma", Correction, 0, std::string("G")), entry("张三", Name),
                    entry("Zed", Abbreviation, 0, std::string("z")),
                    entry("Abc", Abbreviation, 0, std::string("a"))});
    EXPECT_EQ(
        core::json::to_compact(network::to_value(c)),
        R"({"abbreviations":{"Abc":"a","Zed":"z"},"corrections":{"alpha":"A","beta":"B","gamma":"G"},"names":["张三"]})");
}

TEST(VocabularyHints, ReadsTheLiveStore) {
    StoreFixture f;
    f.load_from(
        R"([{"term":"n","category":"name"},{"term":"off","category":"name","enabled":false}])");
    // The function takes the store itself, not a pointer, and filters a loaded list just as it
    // does a hand-built one.
    EXPECT_EQ(build_vocabulary_context(*f.store).names, std::vector<std::string>{"n"});
}

}  // namespace
}  // namespace orvane::vocabulary
