/*
 * Passes each call to the history store and sends the update event only after the store has
 * returned, so a listener that reads the history again sees the change.
 */
#include "commands/history.hpp"

#include "events/emit.hpp"

namespace orvane::commands::history {

namespace store = ::orvane::history;

HistoryEntry add_history_entry(platform::AppHandle& app, const Storage& storage,
                               std::string transcript, std::string response_text,
                               std::string app_name,
                               std::optional<std::uint64_t> duration_seconds) {
    auto entry = store::history_add_entry(*storage, std::move(transcript), std::move(response_text),
                                          std::move(app_name), duration_seconds);
    events::emit_history_updated(app);
    return entry;
}

std::vector<HistoryEntry> get_history(const Storage& storage, std::optional<std::uint64_t> limit) {
    // Only a missing limit means every entry; a limit of 0 is passed on as 0.
    if (!limit) return store::history_get_all(*storage);
    // With a 32-bit size_t the cast below would turn a limit of 4294967296 into 0, so such a build
    // is refused.
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "every limit fits a size_t");
    return store::history_get_recent(*storage, static_cast<std::size_t>(*limit));
}

HistoryMetrics get_history_metrics(const Storage& storage) {
    return store::history_metrics(*storage);
}

bool delete_history_entry(platform::AppHandle& app, const Storage& storage, const std::string& id) {
    const bool removed = store::history_delete_entry(*storage, id);
    // An id that matches nothing answers false and causes no refresh.
    if (removed) events::emit_history_updated(app);
    return removed;
}

void clear_history(platform::AppHandle& app, const Storage& storage) {
    store::history_clear(*storage);
    // Sent even when the history was already empty.
    events::emit_history_updated(app);
}

}  // namespace orvane::commands::history
