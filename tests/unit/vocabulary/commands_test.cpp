/*
 * Runs the vocabulary commands against a store in a temporary folder and checks what they return,
 * what the store then holds, what is on disk and what was logged. Each test builds its own
 * StoreFixture, so no entries pass from one test to the next. Persistence is checked by loading a
 * second store from the same folder, and a refused call by comparing the file's bytes before and
 * after it. A CaptureLog has to exist before the command whose messages it is asked about. Error
 * and log texts are compared literally, so rewording one in the commands breaks these tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/vocabulary.hpp"
#include "core/json/writer.hpp"
#include "core/logging/capture.hpp"
#include "fixture.hpp"

namespace orvane::vocabulary {
namespace {

using core::logging::CaptureLog;
using test::read_file;
using test::StoreFixture;
namespace cmd = commands::vocabulary;
using std::nullopt;

// Keeps list order and repeated terms, so one comparison checks content, order and duplicates
// together.
std::vector<std::string> terms(const std::vector<VocabularyEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.term);
    return out;
}

TEST(VocabularyCommands, AddTrimsAndRejectsDuplicatesOfTheSameCategory) {
    CaptureLog log;
    StoreFixture f;
    auto added = cmd::add_vocabulary(f.store, "  abc  ", "term", nullopt, nullopt);
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added.value().term, "abc");
    EXPECT_EQ(f.store->get_all(), std::vector<VocabularyEntry>{added.value()});
    EXPECT_TRUE(log.contains(spdlog::level::info, "Added vocabulary entry: abc (term)"));

    // Taken after the good add, so the comparison below shows that a refused duplicate leaves the
    // file as it was.
    const std::string before = read_file(f.file());
    // The category is parsed without regard to case, so "TERM" collides with the stored "term",
    // and a different display form does not make the entry new. The messages show the category in
    // its lower-case form, not as it was typed.
    auto dup = cmd::add_vocabulary(f.store, "abc", "TERM", std::string("x"), nullopt);
    ASSERT_FALSE(dup.ok());
    EXPECT_EQ(dup.error(), "词条已存在: abc (term)");
    EXPECT_TRUE(
        log.contains(spdlog::level::warn, "Duplicate vocabulary entry rejected: abc (term)"));
    EXPECT_EQ(read_file(f.file()), before);

    // Another category, another letter case or other inner blanks are new.
    EXPECT_TRUE(cmd::add_vocabulary(f.store, "abc", "name", nullopt, nullopt).ok());
    EXPECT_TRUE(cmd::add_vocabulary(f.store, "ABC", "term", nullopt, nullopt).ok());
    EXPECT_TRUE(cmd::add_vocabulary(f.store, "a bc", "term", nullopt, nullopt).ok());
    // Read back from disk: the four accepted adds in the order they were made, with the refused
    // one missing.
    EXPECT_EQ(terms(VocabularyStorage::load(f.data)->get_all()),
              (std::vector<std::string>{"abc", "abc", "ABC", "a bc"}));
}

TEST(VocabularyCommands, AddChecksInOrderTermNoteCategory) {
    StoreFixture f;
    // One character over the limit of 500, just as the 201 below is one over the term limit of
    // 200.
    const std::string long_note(501, 'n');
    struct Case {
        std::string term, category;
        std::optional<std::string> note;
        std::string error;
    };
    // Each row breaks one rule and also the rules checked after it, so the error shows which check
    // ran first. Row 1 has a blank term, an overlong note and an unknown category, yet only the
    // term is reported; row 3 mends the term and row 4 the note as well.
    const Case cases[] = {
        {"   ", "nonsense", long_note, "词条不能为空"},
        {std::string(201, 'a'), "nonsense", long_note, "词条长度不能超过200字符"},
        {"ok", "nonsense", long_note, "备注长度不能超过500字符"},
        {"ok", "nonsense", nullopt, "未知分类: nonsense"},
    };
    for (const auto& c : cases) {
        auto r = cmd::add_vocabulary(f.store, c.term, c.category, nullopt, c.note);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_TRUE(f.store->get_all().empty());
    // Neither loading the store nor a failed add creates the file; it appears with the first
    // successful write.
    EXPECT_FALSE(std::filesystem::exists(f.file()));
}

TEST(VocabularyCommands, AddKeepsDisplayAndNoteUnchanged) {
    StoreFixture f;
    auto plain = cmd::add_vocabulary(f.store, "a", "term", nullopt, nullopt).value();
    // An absent optional is left out of the JSON altogether, not written as null. The term "a" is
    // chosen so that neither key name can turn up in the text by accident.
    EXPECT_EQ(core::json::write_compact(plain).find("display_as"), std::string::npos);
    EXPECT_EQ(core::json::write_compact(plain).find("note"), std::string::npos);
    auto with =
        cmd::add_vocabulary(f.store, "b", "correction", std::string("  B "), std::string(""))
            .value();
    // Only the term is trimmed; blanks around the display form are the user's own and stay.
    EXPECT_EQ(with.display_as, std::string("  B "));
    EXPECT_EQ(with.note, std::string(""));
    // The search text has a blank after the colon because the file is written in the pretty form,
    // unlike write_compact above.
    EXPECT_NE(read_file(f.file()).find("\"note\": \"\""), std::string::npos);
}

TEST(VocabularyCommands, UpdateReplacesFieldsByExactId) {
    StoreFixture f;
    auto original =
        cmd::add_vocabulary(f.store, "abc", "term", std::string("ABC"), std::string("n")).value();
    const std::string id = *original.id;

    // Checks in order: id, term, note, category.
    const std::string long_note(501, 'n');
    // The arguments after the store are id, term, category, display form, note and enabled. The
    // inner blank makes the id invalid, and that is reported although the term is empty and the
    // category unknown too.
    EXPECT_EQ(cmd::update_vocabulary(f.store, "a b", "", "x", long_note, nullopt, true).error(),
              "ID格式无效，只允许字母、数字、连字符和下划线");
    // With a valid id the blank term is the next to fail, ahead of the overlong note and the
    // unknown category.
    EXPECT_EQ(cmd::update_vocabulary(f.store, id, " ", "x", nullopt, long_note, true).error(),
              "词条不能为空");
    EXPECT_EQ(cmd::update_vocabulary(f.store, id, "t", "x", nullopt, long_note, true).error(),
              "备注长度不能超过500字符");
    EXPECT_EQ(cmd::update_vocabulary(f.store, id, "t", "x", nullopt, nullopt, true).error(),
              "未知分类: x");

    // The two calls below pass all four checks and fail only at the lookup, so they must not write
    // either.
    const std::string before = read_file(f.file());
    EXPECT_EQ(
        cmd::update_vocabulary(f.store, "missing-id", "t", "term", nullopt, nullopt, true).error(),
        "未找到词条: missing-id");
    // Surrounding blanks pass the check but are kept for the lookup.
    EXPECT_EQ(cmd::update_vocabulary(f.store, " " + id + " ", "t", "term", nullopt, nullopt, true)
                  .error(),
              "未找到词条:  " + id + " ");
    EXPECT_EQ(read_file(f.file()), before);

    CaptureLog log;
    auto updated = cmd::update_vocabulary(f.store, id, "  new  ", "Name", nullopt, nullopt, false);
    ASSERT_TRUE(updated.ok()) << updated.error();
    const VocabularyEntry& u = updated.value();
    EXPECT_EQ(u.id, original.id);
    EXPECT_EQ(u.term, "new");
    EXPECT_EQ(u.category, VocabularyCategory::Name);
    EXPECT_FALSE(u.display_as);  // an absent argument clears
    EXPECT_FALSE(u.note);
    EXPECT_FALSE(u.enabled);
    EXPECT_EQ(u.created_at, original.created_at);
    // The update can fall on the same clock value as the add, so equal times have to pass.
    EXPECT_GE(u.updated_at, original.updated_at);
    EXPECT_TRUE(log.contains(spdlog::level::info, "Updated vocabulary entry: new"));
    // The returned entry is the one that was saved, and it replaced the old one instead of being
    // added beside it.
    EXPECT_EQ(VocabularyStorage::load(f.data)->get_all(), std::vector<VocabularyEntry>{u});

    // No duplicate check on update.
    auto other = cmd::add_vocabulary(f.store, "other", "term", nullopt, nullopt).value();
    // This gives two entries with term "new" and category name, a pair that add_vocabulary would
    // refuse.
    EXPECT_TRUE(
        cmd::update_vocabulary(f.store, *other.id, "new", "name", nullopt, nullopt, true).ok());
}

TEST(VocabularyCommands, UpdateChangesOnlyTheFirstEntryWithTheId) {
    StoreFixture f;
    // Written as raw JSON because add_vocabulary makes a fresh id for each entry and so cannot
    // produce two with the same one.
    f.load_from(
        R"([{"id":"dup","term":"a","category":"term","usage_count":7,"last_used_at":3,"created_at":1,"updated_at":1},
                    {"id":"dup","term":"b","category":"term"}])");
    auto u = cmd::update_vocabulary(f.store, "dup", "z", "phrase", std::string("Z"), nullopt, true)
                 .value();
    // The usage count, last use and creation time come from the stored entry; an update replaces
    // just the fields passed as arguments.
    EXPECT_EQ(u.usage_count, 7u);
    EXPECT_EQ(u.last_used_at, std::optional<std::uint64_t>(3));
    EXPECT_EQ(u.created_at, 1u);
    EXPECT_EQ(terms(f.store->get_all()), (std::vector<std::string>{"z", "b"}));
}

TEST(VocabularyCommands, DeleteRemovesEveryEntryWithTheIdAndWritesOnlyThen) {
    CaptureLog log;
    StoreFixture f;
    f.load_from(
        R"([{"id":"dup","term":"a","category":"term"},{"id":"keep","term":"b","category":"term"},
                    {"id":"dup","term":"c","category":"term"},{"term":"d","category":"term"}])");
    const std::string before = read_file(f.file());
    // An unusable id is an error, while a well-formed id that matches nothing gives a good result
    // holding false.
    EXPECT_EQ(cmd::delete_vocabulary(f.store, "  ").error(), "ID不能为空");
    EXPECT_EQ(cmd::delete_vocabulary(f.store, std::string(101, 'x')).error(),
              "ID长度不能超过100字符");
    // Has to stand before the first valid call, which logs this very text. It shows that the id
    // checks run before the command logs anything.
    EXPECT_FALSE(log.contains(spdlog::level::info, "delete_vocabulary called"));

    EXPECT_FALSE(cmd::delete_vocabulary(f.store, "nobody").value());
    // The id is compared untrimmed, so " dup " passes the blank check but matches none of the
    // entries.
    EXPECT_FALSE(cmd::delete_vocabulary(f.store, " dup ").value());
    EXPECT_EQ(read_file(f.file()), before);
    EXPECT_TRUE(log.contains(spdlog::level::info, "delete_vocabulary result: false"));

    // Both "dup" entries, a and c, go in one call. The entry without an id can't match and stays.
    EXPECT_TRUE(cmd::delete_vocabulary(f.store, "dup").value());
    EXPECT_EQ(terms(VocabularyStorage::load(f.data)->get_all()),
              (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(log.contains(spdlog::level::info, "delete_vocabulary called with id: dup"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Deleted vocabulary entry: dup"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "delete_vocabulary result: true"));
}

TEST(VocabularyCommands, ClearWritesAnEmptyListAndDropsTheSyncMark) {
    CaptureLog log;
    StoreFixture f;
    ASSERT_TRUE(cmd::clear_vocabulary(f.store).ok());  // empty store, no folder yet
    EXPECT_EQ(read_file(f.file()), "[]");
    ASSERT_TRUE(cmd::add_vocabulary(f.store, "a", "term", nullopt, nullopt).ok());
    f.store->save_sync_time("t");
    // Asserted first, so that the missing file further down is the work of the clear and not of a
    // mark that was never saved.
    ASSERT_TRUE(std::filesystem::exists(f.sync_file()));
    ASSERT_TRUE(cmd::clear_vocabulary(f.store).ok());
    EXPECT_EQ(read_file(f.file()), "[]");
    EXPECT_FALSE(std::filesystem::exists(f.sync_file()));
    EXPECT_TRUE(f.store->get_all().empty());
    // The clear of the already empty store is logged as well, hence two.
    EXPECT_EQ(log.count(spdlog::level::info, "Cleared all vocabulary entries"), 2u);
}

TEST(VocabularyCommands, BatchDropsInvalidAndDuplicateItems) {
    CaptureLog log;
    StoreFixture f;
    // Stored before the batch, so the items are checked against the store's entries as well as
    // against each other.
    ASSERT_TRUE(cmd::add_vocabulary(f.store, "existing", "phrase", nullopt, nullopt).ok());
    // Three of the nine items survive: the first "abc", the trimmed "x", and "existing" as a term,
    // whose category differs from the stored phrase.
    const std::vector<VocabularyBatchItem> items = {
        {"abc", "term", nullopt, nullopt},
        {"abc", "term", std::string("other"), nullopt},  // duplicate within the batch
        {"  x ", "Name", std::string("X"), std::string("")},
        {"   ", "term", nullopt, nullopt},
        {std::string(201, 'a'), "term", nullopt, nullopt},
        {"long note", "term", nullopt, std::string(501, 'n')},
        {"bad", "slang", nullopt, nullopt},
        {"existing", "phrase", nullopt, nullopt},
        {"existing", "term", nullopt, nullopt},
    };
    // A bad item is skipped without failing the batch, and the result counts the entries really
    // added, not the items passed.
    EXPECT_EQ(cmd::batch_add_vocabulary(f.store, items), 3u);
    EXPECT_TRUE(log.contains(spdlog::level::warn, "批量添加: 未知分类: slang"));
    EXPECT_TRUE(log.contains(spdlog::level::info, "Batch added 3 vocabulary entries"));
    const auto all = VocabularyStorage::load(f.data)->get_all();
    EXPECT_EQ(terms(all), (std::vector<std::string>{"existing", "abc", "x", "existing"}));
    // The first of two equal items wins: the display form "other" of the second "abc" was dropped,
    // not merged in.
    EXPECT_FALSE(all[1].display_as);
    EXPECT_EQ(all[2].category, VocabularyCategory::Name);
    EXPECT_EQ(all[2].display_as, std::string("X"));
    EXPECT_EQ(all[2].note, std::string(""));

    // An empty batch still writes the file.
    std::filesystem::remove(f.file());
    // The file was removed just before, so its presence afterwards proves that this call wrote it.
    EXPECT_EQ(cmd::batch_add_vocabulary(f.store, {}), 0u);
    EXPECT_TRUE(std::filesystem::exists(f.file()));
}

TEST(VocabularyCommands, SearchMatchesTermOrDisplayInAnyCase) {
    StoreFixture f;
    f.load_from(
        R"([{"term":"Abc","category":"term","enabled":false},{"term":"x","display_as":"zAbZ","category":"correction"},
                    {"term":"ÄBC","category":"name"},{"term":"other","note":"ab","category":"phrase"},
                    {"term":"ΣΑΣ","category":"term"}])");
    // "Abc" is found although it is disabled, and "x" through its display form "zAbZ". "ÄBC"
    // lowers to "äbc", which has no "ab" in it, and "other" has it only in the note, which is not
    // searched.
    EXPECT_EQ(terms(cmd::search_vocabulary(f.store, "AB")), (std::vector<std::string>{"Abc", "x"}));
    EXPECT_EQ(terms(cmd::search_vocabulary(f.store, "äb")), (std::vector<std::string>{"ÄBC"}));
    EXPECT_EQ(terms(cmd::search_vocabulary(f.store, "")).size(), 5u);
    EXPECT_TRUE(cmd::search_vocabulary(f.store, " ab").empty());  // the query is not trimmed
    // Full lower-casing: a final sigma lowers to ς.
    EXPECT_EQ(terms(cmd::search_vocabulary(f.store, "σας")), (std::vector<std::string>{"ΣΑΣ"}));
}

TEST(VocabularyCommands, ByCategoryLeavesOutDisabledEntries) {
    StoreFixture f;
    f.load_from(R"([{"term":"a","category":"term"},{"term":"b","category":"term","enabled":false},
                    {"term":"c","category":"name"},{"term":"d","category":"term"}])");
    // The category argument is read in any case, and the matches keep the order of the list.
    EXPECT_EQ(terms(cmd::get_vocabulary_by_category(f.store, "TERM").value()),
              (std::vector<std::string>{"a", "d"}));
    // An unknown category is an error, so a caller can tell it from a known category without
    // entries.
    EXPECT_EQ(cmd::get_vocabulary_by_category(f.store, "categories").error(),
              "未知分类: categories");
    // The full list still includes the disabled entry that the category query leaves out.
    EXPECT_EQ(cmd::get_vocabulary(f.store).size(), 4u);
}

TEST(VocabularyCommands, CountsIncludeDisabledEntriesWithSortedKeys) {
    StoreFixture f;
    f.load_from(R"([{"term":"a","category":"name"},{"term":"b","category":"name","enabled":false},
                    {"term":"c","category":"phrase"}])");
    // All five categories appear even with a count of 0. The disabled "b" is counted, so names is
    // 2 and total is 2 + 1 = 3.
    EXPECT_EQ(core::json::to_compact(cmd::get_vocabulary_count(f.store)),
              R"({"abbreviations":0,"corrections":0,"names":2,"phrases":1,"terms":0,"total":3})");
}

TEST(VocabularyCommands, ConcurrentAddsOfTheSameTermGiveOneEntry) {
    StoreFixture f;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The lambda refers to f and ok in this scope, so the threads must be joined before the
        // test ends.
        threads.emplace_back([&] {
            if (cmd::add_vocabulary(f.store, "same", "term", nullopt, nullopt).ok()) ++ok;
        });
    }
    for (auto& t : threads) t.join();
    // The duplicate check and the insert must form one step under the store's protection. If two
    // threads could both check before either inserted, more than one add would succeed.
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(VocabularyStorage::load(f.data)->get_all().size(), 1u);
}

}  // namespace
}  // namespace orvane::vocabulary
