/*
 * Checks how apply_sync_result merges a server's answer into the local list. Deleted ids are
 * removed first; then the changes are taken in turn, and each either overwrites a local entry with
 * an equal id or is added at the end. An overwritten entry keeps its place, its usage figures and
 * its times, while an added one starts with all of them at zero. Results are read from the live
 * store, or from a second store loaded from the same folder to show that the merge was saved.
 */
#include <gtest/gtest.h>

#include "core/logging/capture.hpp"
#include "fixture.hpp"

namespace orvane::vocabulary {
namespace {

using core::logging::CaptureLog;
using test::StoreFixture;

// Builds one server change with no display form and no note. The category is plain text here and
// is parsed only during the merge, so a test can pass one that doesn't exist.
VocabularyEntryApi change(std::optional<std::string> id, std::string term,
                          std::string category = "term", bool enabled = true) {
    VocabularyEntryApi c;
    c.id = std::move(id);
    c.term = std::move(term);
    c.category = std::move(category);
    c.enabled = enabled;
    return c;
}

TEST(VocabularyMerge, MatchedEntriesKeepTheirLocalFigures) {
    CaptureLog log;
    StoreFixture f;
    // Entry "a" has each optional field and figure set, so the checks show which are taken from
    // the server and which survive.
    f.load_from(
        R"([{"id":"a","term":"old","display_as":"D","note":"N","category":"term","usage_count":5,
                     "last_used_at":9,"created_at":100,"updated_at":200},
                    {"id":"b","term":"keep","category":"name","created_at":1,"updated_at":1}])");
    auto c = change("a", "  new  ", "Correction", false);
    c.created_at = "2026";  // not used
    f.store->apply_sync_result({c, change("n", "fresh", "phrase")}, {});
    const auto all = VocabularyStorage::load(f.data)->get_all();
    // Two local entries and the unknown id "n". Entry "b" is not mentioned by the server and stays
    // as it was.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, std::string("a"));
    EXPECT_EQ(all[0].term, "  new  ");  // taken unchanged
    EXPECT_EQ(all[0].category, VocabularyCategory::Correction);
    EXPECT_FALSE(all[0].display_as);  // absent on the server clears
    EXPECT_FALSE(all[0].note);
    EXPECT_FALSE(all[0].enabled);
    EXPECT_EQ(all[0].usage_count, 5u);
    EXPECT_EQ(all[0].last_used_at, std::optional<std::uint64_t>(9));
    EXPECT_EQ(all[0].created_at, 100u);
    // The merge sets no new time on a matched entry, unlike update_vocabulary.
    EXPECT_EQ(all[0].updated_at, 200u);
    EXPECT_EQ(all[1].term, "keep");
    EXPECT_EQ(all[2].id, std::string("n"));
    EXPECT_EQ(all[2].category, VocabularyCategory::Phrase);
    // Zero and not the current time, which is what an entry read from a file without times would
    // get.
    EXPECT_EQ(all[2].created_at, 0u);
    EXPECT_EQ(all[2].updated_at, 0u);
    EXPECT_EQ(all[2].usage_count, 0u);
    // The number is the length of the list after the merge, not the 2 changes applied.
    EXPECT_TRUE(log.contains(spdlog::level::info, "Applied sync result: 3 entries"));
}

TEST(VocabularyMerge, DeletionsComeFirstAndByExactId) {
    StoreFixture f;
    f.load_from(R"([{"id":"x","term":"1","category":"term"},{"term":"2","category":"term"},
                    {"id":"X","term":"3","category":"term"},{"id":"y","term":"4","category":"term"},
                    {"id":"x","term":"5","category":"term"}])");
    // "x" removes both entries with that id but not "X", and "zzz" matches nothing and is passed
    // over.
    f.store->apply_sync_result({change("y", "back")}, {"x", "y", "zzz"});
    const auto all = f.store->get_all();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].term, "2");
    EXPECT_EQ(all[1].term, "3");
    // Deleted and changed: comes back as a new entry at the end.
    EXPECT_EQ(all[2].term, "back");
    // The removed "y" was loaded without a creation time and so got the current one; zero shows
    // that nothing of it was carried over.
    EXPECT_EQ(all[2].created_at, 0u);
}

TEST(VocabularyMerge, ChangesWithoutIdMatchTheFirstEntryWithoutId) {
    {
        StoreFixture f;
        // The first change finds no entry without an id and is added. The second then matches that
        // new entry and overwrites it, so two changes leave one entry.
        f.store->apply_sync_result(
            {change(std::nullopt, "first"), change(std::nullopt, "second", "name")}, {});
        const auto all = f.store->get_all();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_FALSE(all[0].id);
        EXPECT_EQ(all[0].term, "second");
        EXPECT_EQ(all[0].category, VocabularyCategory::Name);
    }
    {
        StoreFixture f;
        f.load_from(
            R"([{"id":"a","term":"a","category":"term"},{"term":"local","category":"term","created_at":7,"updated_at":7}])");
        // The entry with id "a" is passed over, since a missing id equals only another missing id.
        // "local" takes the new term and keeps its creation time of 7.
        f.store->apply_sync_result({change(std::nullopt, "server")}, {});
        const auto all = f.store->get_all();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[1].term, "server");
        EXPECT_EQ(all[1].created_at, 7u);
    }
}

TEST(VocabularyMerge, UnknownCategoryBecomesTermWithAWarning) {
    CaptureLog log;
    StoreFixture f;
    f.store->apply_sync_result({change("s", "lol", "slang"), change("n", "N", "NAME")}, {});
    const auto all = f.store->get_all();
    // An unknown category does not cost the user the entry; it is kept under a category that
    // exists.
    EXPECT_EQ(all[0].category, VocabularyCategory::Term);
    EXPECT_EQ(all[1].category, VocabularyCategory::Name);
    EXPECT_EQ(log.count(spdlog::level::warn, ""), 1u);
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "Failed to parse category 'slang': 未知分类: slang"));
}

}  // namespace
}  // namespace orvane::vocabulary
