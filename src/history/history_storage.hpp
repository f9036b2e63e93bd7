#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/leftovers.hpp"
#include "core/fs/store_file.hpp"
#include "history/history_records.hpp"

namespace orvane::history {

// The dictation history: entries newest first behind one blocking
// readers-writer lock, mirrored in history.json. The file is read once at
// start-up; every change rewrites it whole while the write lock is held. A
// failed write is logged and reported (report_saves): the change stays in
// memory and is written again later.
class HistoryStorage {
  public:
    // The list is cut back to this many entries after each add.
    static constexpr std::size_t max_entries = 1000;

    // Takes `entries` as they are (no cut, no sorting).
    HistoryStorage(std::filesystem::path file_path, std::vector<HistoryEntry> entries);
    // The file as loaded, remembering whether it must be kept aside first.
    HistoryStorage(core::fs::StoreFile file, std::vector<HistoryEntry> entries);
    HistoryStorage(const HistoryStorage&) = delete;
    HistoryStorage& operator=(const HistoryStorage&) = delete;

    const std::filesystem::path& file_path() const { return file_.path(); }

    // Where each save's outcome goes (core::fs::StoreSaves).
    void report_saves(core::fs::StoreFile::Reporter reporter);
    // Writes the entries in memory again.
    void save_again();

    friend HistoryEntry history_add_entry(HistoryStorage& storage, std::string transcript,
                                          std::string response_text, std::string app_name,
                                          std::optional<std::uint64_t> duration_seconds);
    friend std::vector<HistoryEntry> history_get_recent(const HistoryStorage& storage,
                                                        std::size_t limit);
    friend std::vector<HistoryEntry> history_get_all(const HistoryStorage& storage);
    friend bool history_delete_entry(HistoryStorage& storage, std::string_view id);
    friend void history_clear(HistoryStorage& storage);
    friend HistoryMetrics history_metrics(const HistoryStorage& storage);

  private:
    // Writes `entries_` to the file; called with the write lock held.
    void save() const;

    // Changed by saves only, which run under the write lock.
    mutable core::fs::StoreFile file_;
    mutable std::shared_mutex mutex_;
    std::vector<HistoryEntry> entries_;  // index 0 = most recently added
};

// Reads `data_dir`/history.json, after removing what crashed saves left
// (core::fs::StoreFile::load; `guard` says whether start-up holds the data
// folder's guard). A missing file gives an empty history silently; an
// unreadable or unparsable one gives an empty history and one ERROR line, and
// is kept aside by the first change. Never fails and writes nothing.
std::shared_ptr<HistoryStorage> history_load(
    const std::filesystem::path& data_dir,
    core::fs::DataFolderGuard guard = core::fs::DataFolderGuard::NotHeld);

// Adds an entry with a fresh id and the current time at the front, drops the
// oldest beyond max_entries and rewrites the file. Texts are kept as given.
HistoryEntry history_add_entry(HistoryStorage& storage, std::string transcript,
                               std::string response_text, std::string app_name,
                               std::optional<std::uint64_t> duration_seconds);

// Copies of the first min(limit, count) entries, newest first.
std::vector<HistoryEntry> history_get_recent(const HistoryStorage& storage, std::size_t limit);
std::vector<HistoryEntry> history_get_all(const HistoryStorage& storage);

// Removes every entry whose id is exactly `id`; rewrites the file only when
// something was removed. true = at least one entry went.
bool history_delete_entry(HistoryStorage& storage, std::string_view id);

// Empties the history and rewrites the file as "[]", also when already empty.
void history_clear(HistoryStorage& storage);

// The usage figures over every entry, computed afresh.
HistoryMetrics history_metrics(const HistoryStorage& storage);

}  // namespace orvane::history
