/*
 * Keeps the dictation history in memory and writes it to its file after changes. history_load
 * creates the storage from the file. Functions that change the list take the exclusive lock, alter
 * `entries_` and save before letting go, so writes reach the file in the order of the changes.
 * Readers share the lock and return copies or computed figures, never references into the list.
 */
#include "history/history_storage.hpp"

#include <algorithm>
#include <mutex>

#include "core/clock.hpp"
#include "core/fs/store_file.hpp"
#include "core/logging/logging.hpp"
#include "core/uuid.hpp"
#include "history/history_file.hpp"
#include "history/metrics.hpp"

namespace orvane::history {
namespace {

// The local static creates the logger on first use, once even when several threads arrive
// together.
const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::history");
    return logger;
}

constexpr core::fs::StoreFileTexts kFileTexts{
    .read_failed = "Failed to read history file: {}",
    .parse_failed = "Failed to parse history file: {}",
    .loaded = "Loaded {} history entries",
    .serialize_failed = "Failed to serialize history: {}",
    .write_failed = "Failed to write history file: {}",
};

}  // namespace

HistoryStorage::HistoryStorage(std::filesystem::path file_path, std::vector<HistoryEntry> entries)
    : HistoryStorage(core::fs::StoreFile(std::move(file_path)), std::move(entries)) {}

HistoryStorage::HistoryStorage(core::fs::StoreFile file, std::vector<HistoryEntry> entries)
    : file_(std::move(file)), entries_(std::move(entries)) {}

// Takes no lock itself: callers already hold `mutex_`, and a std::shared_mutex must not be locked
// again by the thread that owns it. It can be const because `file_` is mutable.
void HistoryStorage::save() const {
    core::fs::save_store_file(*log(), file_, kFileTexts,
                              [this] { return history_file_text(entries_); });
}

void HistoryStorage::report_saves(core::fs::StoreFile::Reporter reporter) {
    // Saves use `file_` under this same lock, so the reporter cannot be swapped in the middle of
    // one.
    std::unique_lock lock(mutex_);
    file_.report_to(std::move(reporter));
}

void HistoryStorage::save_again() {
    std::unique_lock lock(mutex_);
    save();
}

std::shared_ptr<HistoryStorage> history_load(const std::filesystem::path& data_dir,
                                             core::fs::DataFolderGuard guard) {
    core::fs::StoreFile file(data_dir / "history.json");
    // Loading comes before the move below, so whatever `file` learned from it travels into the
    // storage.
    auto entries =
        core::fs::load_store_file<std::vector<HistoryEntry>>(*log(), file, guard, kFileTexts);
    return std::make_shared<HistoryStorage>(std::move(file), std::move(entries));
}

HistoryEntry history_add_entry(HistoryStorage& storage, std::string transcript,
                               std::string response_text, std::string app_name,
                               std::optional<std::uint64_t> duration_seconds) {
    // The id and time are set before the lock is taken. With concurrent adds, list order therefore
    // follows who got the lock first, which may differ from timestamp order.
    HistoryEntry entry{
        .id = core::uuid_v4(),
        .transcript = std::move(transcript),
        .response_text = std::move(response_text),
        .app_name = std::move(app_name),
        .timestamp = core::unix_now_secs_signed(),
        .duration_seconds = duration_seconds,
    };
    std::unique_lock lock(storage.mutex_);
    auto& entries = storage.entries_;
    // Inserts a copy, because `entry` itself is returned to the caller.
    entries.insert(entries.begin(), entry);
    // A full list grows to 1001 and loses its last entry. A loaded list of 1200 is cut only here:
    // it grows to 1201 and drops 201.
    if (entries.size() > HistoryStorage::max_entries) {
        entries.erase(entries.begin() + HistoryStorage::max_entries, entries.end());
    }
    storage.save();
    return entry;
}

std::vector<HistoryEntry> history_get_recent(const HistoryStorage& storage, std::size_t limit) {
    std::shared_lock lock(storage.mutex_);
    const auto& entries = storage.entries_;
    // Capping the count keeps the end iterator inside the list when `limit` is larger; a limit of
    // 0 gives an empty result.
    const std::size_t count = std::min(limit, entries.size());
    return {entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::vector<HistoryEntry> history_get_all(const HistoryStorage& storage) {
    std::shared_lock lock(storage.mutex_);
    // The copy is complete before the lock is released, since locals are destroyed after the
    // return value is built.
    return storage.entries_;
}

bool history_delete_entry(HistoryStorage& storage, std::string_view id) {
    std::unique_lock lock(storage.mutex_);
    const auto removed =
        std::erase_if(storage.entries_, [&](const HistoryEntry& e) { return e.id == id; });
    if (removed == 0) return false;
    storage.save();
    return true;
}

void history_clear(HistoryStorage& storage) {
    std::unique_lock lock(storage.mutex_);
    storage.entries_.clear();
    storage.save();
    log()->info("History cleared");
}

HistoryMetrics history_metrics(const HistoryStorage& storage) {
    std::shared_lock lock(storage.mutex_);
    return compute_metrics(storage.entries_);
}

}  // namespace orvane::history
