#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_storage.hpp"

namespace orvane::platform {
class AppHandle;
}

// Bodies of the history commands. The dispatcher decodes the arguments of the
// user interface (by their JSON keys) and writes the answers as compact JSON
// (an entry or metrics through their Codecs, a list as an array, a bool, null
// for void). None of them fails: store and file errors are only logged.
// `history-updated` goes out after the store operation has returned, with no
// store lock held.
namespace orvane::commands::history {

using Storage = std::shared_ptr<::orvane::history::HistoryStorage>;
using ::orvane::history::HistoryEntry;
using ::orvane::history::HistoryMetrics;

// `add_history_entry`: "transcript", "responseText", "appName", and
// "durationSeconds" (missing or null = absent). Emits history-updated.
HistoryEntry add_history_entry(platform::AppHandle& app, const Storage& storage,
                               std::string transcript, std::string response_text,
                               std::string app_name, std::optional<std::uint64_t> duration_seconds);

// `get_history`: "limit" (missing or null = every entry), newest first.
std::vector<HistoryEntry> get_history(const Storage& storage, std::optional<std::uint64_t> limit);

// `get_history_metrics`.
HistoryMetrics get_history_metrics(const Storage& storage);

// `delete_history_entry`: "id". Emits history-updated only when something was removed.
bool delete_history_entry(platform::AppHandle& app, const Storage& storage, const std::string& id);

// `clear_history`: answers null. Emits history-updated.
void clear_history(platform::AppHandle& app, const Storage& storage);

}  // namespace orvane::commands::history
