#include "history/history_storage.hpp"

#include <algorithm>
#include <exception>
#include <mutex>

#include "core/clock.hpp"
#include "core/fs/fs.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/logging/logging.hpp"
#include "core/uuid.hpp"
#include "history/metrics.hpp"

namespace orvane::history {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::history");
    return logger;
}

std::vector<HistoryEntry> read_history_file(const std::filesystem::path& path) {
    auto file = core::fs::read_text_file(path);
    switch (file.status) {
        case core::fs::ReadStatus::Absent:
            return {};
        case core::fs::ReadStatus::Error:
            log()->error("Failed to read history file: {}", file.error);
            return {};
        case core::fs::ReadStatus::Ok:
            break;
    }
    auto parsed = core::json::read_text<std::vector<HistoryEntry>>(file.text);
    if (!parsed) {
        log()->error("Failed to parse history file: {}", parsed.error());
        return {};
    }
    log()->info("Loaded {} history entries", parsed.value().size());
    return std::move(parsed.value());
}

}  // namespace

HistoryStorage::HistoryStorage(std::filesystem::path file_path, std::vector<HistoryEntry> entries)
    : file_path_(std::move(file_path)), entries_(std::move(entries)) {}

void HistoryStorage::save() const {
    if (auto made = core::fs::ensure_dir(file_path_.parent_path()); !made) {
        log()->error("Failed to create storage directory: {}", made.error());
        return;
    }
    std::string bytes;
    try {
        bytes = core::json::write_pretty(entries_);
    } catch (const std::exception& e) {
        log()->error("Failed to serialize history: {}", e.what());
        return;
    }
    if (auto written = core::fs::atomic_write(file_path_, bytes); !written) {
        log()->error("Failed to write history file: {}", written.error());
    }
}

std::shared_ptr<HistoryStorage> history_load(const std::filesystem::path& data_dir) {
    auto path = data_dir / "history.json";
    auto entries = read_history_file(path);
    return std::make_shared<HistoryStorage>(std::move(path), std::move(entries));
}

HistoryEntry history_add_entry(HistoryStorage& storage, std::string transcript,
                               std::string response_text, std::string app_name,
                               std::optional<std::uint64_t> duration_seconds) {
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
    entries.insert(entries.begin(), entry);
    if (entries.size() > HistoryStorage::max_entries) {
        entries.erase(entries.begin() + HistoryStorage::max_entries, entries.end());
    }
    storage.save();
    return entry;
}

std::vector<HistoryEntry> history_get_recent(const HistoryStorage& storage, std::size_t limit) {
    std::shared_lock lock(storage.mutex_);
    const auto& entries = storage.entries_;
    const std::size_t count = std::min(limit, entries.size());
    return {entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::vector<HistoryEntry> history_get_all(const HistoryStorage& storage) {
    std::shared_lock lock(storage.mutex_);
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
