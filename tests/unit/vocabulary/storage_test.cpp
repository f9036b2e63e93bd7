/*
 * Checks how the vocabulary store loads, saves and copes with unusable files. A test puts bytes on
 * disk and loads them, or changes the store through the command functions, then compares the
 * entries in memory, the bytes on disk and the captured log lines. Load and save problems appear
 * in the log, not as a failed command, so the log checks are what reveals them. Reading back
 * through a second VocabularyStorage shows what really reached the disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/vocabulary.hpp"
#include "core/logging/capture.hpp"
#include "fixture.hpp"

namespace orvane::vocabulary {
namespace {

using core::logging::CaptureLog;
using test::read_file;
using test::StoreFixture;
using test::write_file;
namespace cmd = commands::vocabulary;

TEST(VocabularyStorage, MissingFileStartsEmptySilentlyAndCreatesNothing) {
    // Created ahead of the fixture so that lines logged while the fixture sets up its store are
    // captured too.
    CaptureLog log;
    StoreFixture f;
    EXPECT_TRUE(f.store->get_all().empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(std::filesystem::exists(f.data));
}

TEST(VocabularyStorage, LoadKeepsFileOrderAndLogsTheCount) {
    CaptureLog log;
    StoreFixture f;
    // "second" comes first in the file, so any sorting would show. A null id is accepted on load.
    f.load_from(
        R"([{"id":"b","term":"second","category":"term"},{"id":null,"term":"first","category":"name"}])");
    auto all = f.store->get_all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].term, "second");
    EXPECT_EQ(all[1].term, "first");
    EXPECT_TRUE(log.contains(spdlog::level::info, "Loaded 2 vocabulary entries"));
}

// A file that cannot be used: one ERROR line, an empty store, and the file
// stays as it is until the first change overwrites it.
TEST(VocabularyStorage, BadFilesGiveOneErrorAndAreKeptUntilTheNextChange) {
    struct Case {
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {R"([{"term":"a","category":"Term"}])",
         "Failed to parse vocabulary file: unknown variant `Term`"},
        {R"([{"term":"a","category":"term","enabled":null}])",
         "Failed to parse vocabulary file: invalid type: null"},
        {"[", "Failed to parse vocabulary file: "},
        {"{}", "Failed to parse vocabulary file: invalid type: map, expected a sequence"},
        {"\xEF\xBB\xBF[]", "Failed to parse vocabulary file: "},
        {"[\"\xff\"]", "Failed to read vocabulary file: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        // A fresh log and fixture for each row keep the expected count of one error line
        // independent of earlier rows.
        CaptureLog log;
        StoreFixture f;
        f.load_from(c.bytes);
        EXPECT_TRUE(f.store->get_all().empty()) << c.bytes;
        EXPECT_EQ(log.count(spdlog::level::err, ""), 1u) << c.bytes;
        EXPECT_TRUE(log.contains(spdlog::level::err, c.error))
            << c.bytes << " / " << log.lines().at(0).message;
        // Must come before the add below, which replaces these bytes.
        EXPECT_EQ(read_file(f.file()), c.bytes);
        // The failed load left an empty list in memory, and the add writes that list plus the new
        // entry. Nothing of the old content survives, hence exactly one entry on reloading.
        ASSERT_TRUE(cmd::add_vocabulary(f.store, "new", "term", std::nullopt, std::nullopt).ok());
        auto reread = VocabularyStorage::load(f.data)->get_all();
        ASSERT_EQ(reread.size(), 1u);
        EXPECT_EQ(reread[0].term, "new");
    }
}

TEST(VocabularyStorage, UnreadableFileLogsTheSystemError) {
    CaptureLog log;
    StoreFixture f;
    // Something is there, but it cannot be read as a file.
    std::filesystem::create_directories(f.file());
    f.reload();
    EXPECT_TRUE(f.store->get_all().empty());
    EXPECT_EQ(log.count(spdlog::level::err, ""), 1u);
    // Error 21 is EISDIR on Linux, so the expected text is tied to that platform's numbering and
    // wording.
    EXPECT_TRUE(log.contains(spdlog::level::err,
                             "Failed to read vocabulary file: Is a directory (os error 21)"));
    EXPECT_TRUE(std::filesystem::is_directory(f.file()));
}

TEST(VocabularyStorage, DefaultsOfALoadedEntryAreWrittenByTheNextSave) {
    StoreFixture f;
    f.load_from(R"([{"term":"legacy","category":"term"}])");
    // The input has no times, so the values that the load filled in are read here and must
    // reappear unchanged in the saved file.
    const auto loaded = f.store->get_all().at(0);
    ASSERT_TRUE(cmd::add_vocabulary(f.store, "other", "term", std::nullopt, std::nullopt).ok());
    const std::string text = read_file(f.file());
    // The first "\n  }," closes the first entry, because a second one follows it. Cutting there
    // leaves just the legacy entry and fixes its key order, its indentation and the null id being
    // written out.
    EXPECT_EQ(text.substr(0, text.find("\n  },")),
              "[\n  {\n    \"id\": null,\n    \"term\": \"legacy\",\n    \"category\": \"term\",\n"
              "    \"usage_count\": 0,\n    \"enabled\": true,\n    \"created_at\": " +
                  std::to_string(loaded.created_at) +
                  ",\n    \"updated_at\": " + std::to_string(loaded.updated_at));
    // The file ends right at the bracket, without a final newline.
    EXPECT_EQ(text.back(), ']');
}

TEST(VocabularyStorage, SaveRecreatesARemovedDataFolder) {
    StoreFixture f;
    ASSERT_TRUE(cmd::add_vocabulary(f.store, "a", "term", std::nullopt, std::nullopt).ok());
    std::filesystem::remove_all(f.data);
    ASSERT_TRUE(cmd::add_vocabulary(f.store, "b", "term", std::nullopt, std::nullopt).ok());
    // The store still held "a" in memory when the folder vanished, and a save writes the whole
    // list, so both entries are back.
    EXPECT_EQ(VocabularyStorage::load(f.data)->get_all().size(), 2u);
    struct stat st {};
    ASSERT_EQ(::stat(f.file().c_str(), &st), 0);
    // The mask keeps the permission bits: the recreated file is readable and writable by its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(VocabularyStorage, FailedWriteKeepsTheChangeInMemoryAndAnswersNormally) {
    CaptureLog log;
    StoreFixture f;
    std::filesystem::create_directories(f.data);
    // A folder where the file should be makes the rename fail.
    std::filesystem::create_directories(f.file());
    // The command succeeds even though the file could not be replaced. From here on memory is
    // ahead of the disk, and the error line is the sign of it.
    auto added = cmd::add_vocabulary(f.store, "a", "term", std::nullopt, std::nullopt);
    ASSERT_TRUE(added.ok());
    EXPECT_EQ(f.store->get_all().size(), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to write vocabulary file: "), 1u);

    // The data folder's place taken by a file: the folder cannot be made.
    StoreFixture g;
    write_file(g.data, "x");
    ASSERT_TRUE(cmd::add_vocabulary(g.store, "a", "term", std::nullopt, std::nullopt).ok());
    EXPECT_EQ(log.count(spdlog::level::err, "Failed to create storage directory: "), 1u);
    EXPECT_EQ(g.store->get_all().size(), 1u);
}

TEST(VocabularyStorage, SyncTimeFile) {
    StoreFixture f;
    EXPECT_FALSE(f.store->load_sync_time());
    // No folder is created for the mark.
    f.store->save_sync_time("t0");
    EXPECT_FALSE(std::filesystem::exists(f.sync_file()));
    std::filesystem::create_directories(f.data);
    f.store->save_sync_time("2026-12-15T12:00:00Z");
    EXPECT_EQ(read_file(f.sync_file()), R"({"last_sync_at":"2026-12-15T12:00:00Z"})");
    EXPECT_EQ(f.store->load_sync_time(), std::string("2026-12-15T12:00:00Z"));
    // A missing key, a null, broken JSON and a wrong type all read as "no time stored", without a
    // log line.
    for (const char* bytes :
         {"{}", R"({"last_sync_at":null})", "not json", R"({"last_sync_at":5})"}) {
        CaptureLog log;
        write_file(f.sync_file(), bytes);
        EXPECT_FALSE(f.store->load_sync_time()) << bytes;
        EXPECT_TRUE(log.lines().empty());
    }
}

}  // namespace
}  // namespace orvane::vocabulary
