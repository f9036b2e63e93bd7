/*
 * Exercises the history store with real files: load, add, read, delete, clear, and what happens
 * when the disk refuses. Loading fills a list in memory; reads are answered from that list, and a
 * change updates it first and then rewrites the whole file. A failed load or save shows up as a
 * log line rather than an error to the caller, so the tests capture the log and compare memory and
 * file separately. Some tests build the store directly from a path and a list to skip the load.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/capture.hpp"
#include "history/history_storage.hpp"
#include "support/temp_dir.hpp"

namespace {

using orvane::core::logging::CaptureLog;
using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;
using namespace orvane::history;
namespace json = orvane::core::json;

constexpr auto error = spdlog::level::err;
constexpr auto info = spdlog::level::info;

// The index goes into the id, timestamp and duration, so comparing whole entries also proves their
// order. Entry 0 stands first and counts as the newest although its timestamp is the smallest: the
// store goes by position, not by time.
std::vector<HistoryEntry> numbered_entries(std::size_t count) {
    std::vector<HistoryEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back(
            {"id-" + std::to_string(i), "t", "r", "Desktop", static_cast<std::int64_t>(i), i});
    }
    return entries;
}

// Text that does not parse marks the test as failed but still returns an empty list, so the
// caller's comparison runs as well.
std::vector<HistoryEntry> file_entries(const std::filesystem::path& path) {
    auto read = json::read_text<std::vector<HistoryEntry>>(read_file(path));
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? read.value() : std::vector<HistoryEntry>{};
}

// Counts only errors logged under the history target, so lines from other parts of the program
// cannot disturb the totals.
std::size_t error_lines(const CaptureLog& log) {
    std::size_t n = 0;
    for (const auto& line : log.lines())
        n += line.level == error && line.target == "orvane::history";
    return n;
}

TEST(HistoryLoad, MissingFileIsAnEmptyHistoryWithoutLogOrFile) {
    TempDir dir;
    CaptureLog log;
    auto storage = history_load(dir.path());
    EXPECT_TRUE(history_get_all(*storage).empty());
    EXPECT_EQ(storage->file_path(), dir.path() / "history.json");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "history.json"));
}

TEST(HistoryLoad, KeepsFileOrderAndLengthBeyondTheCap) {
    TempDir dir;
    // 1500 is above the cap of 1000 that an add applies; loading alone must not shorten the list.
    auto entries = numbered_entries(1500);
    write_file(dir.path() / "history.json", json::write_pretty(entries));
    CaptureLog log;
    auto storage = history_load(dir.path());
    EXPECT_EQ(history_get_all(*storage), entries);
    EXPECT_TRUE(log.contains(info, "Loaded 1500 history entries"));

    // Whitespace around the list is accepted. An empty list still logs its count, unlike a missing
    // file, which logs nothing.
    write_file(dir.path() / "history.json", "  []\n");
    log.clear();
    EXPECT_TRUE(history_get_all(*history_load(dir.path())).empty());
    EXPECT_TRUE(log.contains(info, "Loaded 0 history entries"));
}

TEST(HistoryLoad, BadFilesGiveOneErrorAnEmptyHistoryAndStayUntilTheNextChange) {
    const std::string good =
        R"({"id":"a","transcript":"t","response_text":"r","app_name":"D","timestamp":1})";
    struct Case {
        std::string bytes;
        // Most texts stop before the column number, so the check does not depend on where exactly
        // the parser gave up. Invalid UTF-8 is reported as a read failure, because it is found
        // before any parsing starts.
        std::string line;
    } cases[] = {
        // One bad element drops the good ones before it too.
        {"[" + good + R"(,{"id":"b","transcript":"t","app_name":"D","timestamp":2}])",
         "Failed to parse history file: missing field `response_text` at line 1 column "},
        {"[" + good + "]x", "Failed to parse history file: trailing characters at line 1 column "},
        {"\xEF\xBB\xBF[]", "Failed to parse history file: expected value at line 1 column 1"},
        {"{}",
         "Failed to parse history file: invalid type: map, expected a sequence at line 1 column "},
        {"[\"\xFF\"]", "Failed to read history file: stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir.path() / "history.json";
        write_file(path, c.bytes);
        CaptureLog log;
        auto storage = history_load(dir.path());
        EXPECT_TRUE(history_get_all(*storage).empty()) << c.bytes;
        EXPECT_EQ(error_lines(log), 1u) << c.bytes;
        EXPECT_TRUE(log.contains(error, c.line))
            << c.bytes << " -> " << (log.lines().empty() ? "" : log.lines()[0].message);
        // Reads never touch the file; the first change replaces it.
        (void)history_get_all(*storage);
        (void)history_metrics(*storage);
        // Two of the files contain an entry with id "a", but the failed load left the list empty.
        // Nothing matches, so nothing is written and the bad file survives.
        EXPECT_FALSE(history_delete_entry(*storage, "a"));
        EXPECT_EQ(read_file(path), c.bytes);
        auto added = history_add_entry(*storage, "t", "r", "Desktop", std::nullopt);
        // The file now holds the new entry alone; what was readable in the old contents is not
        // merged in.
        EXPECT_EQ(file_entries(path), std::vector<HistoryEntry>{added});
    }
}

TEST(HistoryLoad, AnUnreadableFileIsLoggedOnce) {
    TempDir dir;
    // A directory under the file's name exists but cannot be read as a file, whatever permissions
    // the test runs with.
    std::filesystem::create_directory(dir.path() / "history.json");
    CaptureLog log;
    auto storage = history_load(dir.path());
    EXPECT_TRUE(history_get_all(*storage).empty());
    EXPECT_EQ(error_lines(log), 1u);
    EXPECT_TRUE(log.contains(error, "Failed to read history file: Is a directory (os error 21)"));
}

TEST(HistoryAdd, MakesAFreshEntryAtTheFrontAndRewritesTheFile) {
    TempDir dir;
    auto storage = history_load(dir.path() / "nested" / "orvane");  // the folder is created on save
    // Timestamps are whole seconds, so both adds may share one with these bounds; the comparisons
    // below therefore include equality.
    const auto before = orvane::core::unix_now_secs_signed();
    auto first = history_add_entry(*storage, "", " raw ", "", 7);
    auto second = history_add_entry(*storage, "t", "r", "Desktop", std::nullopt);
    const auto after = orvane::core::unix_now_secs_signed();

    // The fixed 4 is the UUID version, and the digit from 8, 9, a or b carries the variant bits.
    const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(first.id, uuid_v4)) << first.id;
    EXPECT_NE(first.id, second.id);
    EXPECT_GE(first.timestamp, before);
    EXPECT_LE(second.timestamp, after);
    EXPECT_EQ(first.transcript, "");
    EXPECT_EQ(first.response_text, " raw ");  // kept as given, no trimming
    EXPECT_EQ(first.duration_seconds, 7u);

    const std::vector<HistoryEntry> expected{second, first};
    EXPECT_EQ(history_get_all(*storage), expected);
    EXPECT_EQ(file_entries(storage->file_path()), expected);
}

TEST(HistoryAdd, TheCapKeepsTheNewestAndIsAppliedOnAdd) {
    // An add to 999 entries just reaches the cap and drops nothing, 1000 drops one old entry, and
    // 1500 drops 501 at once.
    for (std::size_t loaded : {999u, 1000u, 1500u}) {
        TempDir dir;
        const auto entries = numbered_entries(loaded);
        write_file(dir.path() / "history.json", json::write_pretty(entries));
        auto storage = history_load(dir.path());
        ASSERT_EQ(history_get_all(*storage).size(), loaded);

        auto added = history_add_entry(*storage, "new", "new", "Desktop", 1);
        const auto kept = history_get_all(*storage);
        const std::size_t expected_size = std::min<std::size_t>(loaded + 1, 1000);
        ASSERT_EQ(kept.size(), expected_size) << loaded;
        EXPECT_EQ(kept.front(), added);
        // The rest are the newest of the old list, in their order.
        EXPECT_TRUE(std::equal(kept.begin() + 1, kept.end(), entries.begin())) << loaded;
        EXPECT_EQ(file_entries(storage->file_path()), kept);
    }
}

TEST(HistoryRead, RecentCopiesAtMostTheLimit) {
    TempDir dir;
    const auto entries = numbered_entries(20);
    // The list is handed over directly and no file is ever created; these reads need only memory.
    HistoryStorage storage(dir.path() / "history.json", entries);
    EXPECT_EQ(history_get_recent(storage, 50), entries);
    EXPECT_TRUE(history_get_recent(storage, 0).empty());
    EXPECT_EQ(history_get_recent(storage, 3),
              (std::vector<HistoryEntry>(entries.begin(), entries.begin() + 3)));
}

TEST(HistoryDelete, RemovesEveryExactMatchAndWritesOnlyWhenSomethingWent) {
    TempDir dir;
    const auto path = dir.path() / "history.json";
    std::vector<HistoryEntry> entries{{"dup", "1", "", "D", 1, std::nullopt},
                                      {"keep", "2", "", "D", 2, std::nullopt},
                                      {"dup", "3", "", "D", 3, std::nullopt}};
    write_file(path, json::write_pretty(entries));
    auto storage = history_load(dir.path());
    // Overwrites the file behind the store's back. The list in memory is unaffected, and any save
    // would replace this text, so finding it intact proves that the failed deletes wrote nothing.
    write_file(path, "sentinel");

    EXPECT_FALSE(history_delete_entry(*storage, "DUP"));   // case-sensitive
    EXPECT_FALSE(history_delete_entry(*storage, "dup "));  // no trimming
    EXPECT_EQ(read_file(path), "sentinel");

    // One call removes both entries with this id, the first and the third, and leaves the one
    // between them.
    EXPECT_TRUE(history_delete_entry(*storage, "dup"));
    EXPECT_EQ(history_get_all(*storage), std::vector<HistoryEntry>{entries[1]});
    EXPECT_EQ(
        read_file(path),
        "[\n  {\n    \"id\": \"keep\",\n    \"transcript\": \"2\",\n    \"response_text\": \"\",\n"
        "    \"app_name\": \"D\",\n    \"timestamp\": 2,\n    \"duration_seconds\": null\n  }\n]");
}

TEST(HistoryClear, AlwaysWritesAnEmptyListAndLogs) {
    TempDir dir;
    const auto path = dir.path() / "history.json";
    // The list is already empty and the file does not exist yet, so the brackets read below can
    // only come from the clear itself.
    HistoryStorage storage(path, {});
    CaptureLog log;
    history_clear(storage);
    EXPECT_EQ(read_file(path), "[]");
    EXPECT_TRUE(log.contains(info, "History cleared"));

    HistoryStorage full(path, numbered_entries(3));
    history_clear(full);
    EXPECT_TRUE(history_get_all(full).empty());
    EXPECT_EQ(read_file(path), "[]");
}

TEST(HistorySave, FailuresAreLoggedAndTheChangeStaysInMemory) {
    TempDir dir;
    // A plain file in the middle of a path makes creating the folder below it fail, which is the
    // first case.
    write_file(dir.path() / "plain-file", "x");
    struct Case {
        std::filesystem::path path;
        std::string line;
    } cases[] = {
        {dir.path() / "plain-file" / "orvane" / "history.json",
         "Failed to create storage directory: Not a directory (os error 20)"},
        {dir.path() / "is-a-dir", "Failed to write history file: "},
    };
    // For the second case the target is a directory with something in it, so it can be neither
    // opened for writing nor replaced by a file. The expected text stops before the system's
    // reason.
    std::filesystem::create_directories(dir.path() / "is-a-dir" / "child");
    for (const auto& c : cases) {
        HistoryStorage storage(c.path, {});
        CaptureLog log;
        auto added = history_add_entry(storage, "t", "r", "Desktop", std::nullopt);
        // The add still returns its entry and the list keeps it; a failed save is not rolled back.
        EXPECT_EQ(history_get_all(storage), std::vector<HistoryEntry>{added});
        EXPECT_EQ(error_lines(log), 1u) << c.line;
        EXPECT_TRUE(log.contains(error, c.line))
            << (log.lines().empty() ? "" : log.lines()[0].message);
        // The next change tries again (and fails the same way).
        EXPECT_TRUE(history_delete_entry(storage, added.id));
        // The delete reports success because the entry left memory, and its own failed save adds
        // the second error.
        EXPECT_EQ(error_lines(log), 2u);
    }
}

TEST(HistoryMetricsOfStore, CoversEveryEntryIncludingLoadedOnes) {
    TempDir dir;
    HistoryStorage storage(dir.path() / "history.json",
                           {{"a", "", std::string(42, 'x'), "Desktop", 0, std::nullopt}});
    // Without a duration, 42 characters are estimated at 84 a minute, which is 30 s. Typing them
    // at 30 a minute would take 84 s, so 54 s are saved.
    EXPECT_EQ(history_metrics(storage), (HistoryMetrics{30, 42, 54, 84}));
    history_add_entry(storage, "", "", "Desktop", 90);
    // The empty entry adds 90 s but no characters: 120 s now exceeds the 84 s of typing, so the
    // saving is 0, and 42 * 60 / 120 is 21 a minute.
    EXPECT_EQ(history_metrics(storage), (HistoryMetrics{120, 42, 0, 21}));
}

}  // namespace
