/*
 * Ties JSON keys to struct members in two constexpr tables. The Codec functions forward to these
 * tables, so reading and writing a type rely on the same list of fields.
 */
#include "history/history_records.hpp"

#include "core/json/record_table.hpp"

namespace orvane::core::json {

using history::HistoryEntry;
using history::HistoryMetrics;

namespace {

// history_file_text writes these same keys by hand and must give the same bytes, so a key that is
// added, renamed or moved here has to change there too.
constexpr auto history_entry = record<HistoryEntry, "HistoryEntry">({
    required<&HistoryEntry::id>("id"),
    required<&HistoryEntry::transcript>("transcript"),
    required<&HistoryEntry::response_text>("response_text"),
    required<&HistoryEntry::app_name>("app_name"),
    required<&HistoryEntry::timestamp>("timestamp"),
    optional<&HistoryEntry::duration_seconds>("duration_seconds"),
});

// All four figures are required, so unlike an entry's duration none of them may be left out when
// reading.
constexpr auto history_metrics = record<HistoryMetrics, "HistoryMetrics">({
    required<&HistoryMetrics::total_dictation_seconds>("total_dictation_seconds"),
    required<&HistoryMetrics::total_characters>("total_characters"),
    required<&HistoryMetrics::saved_seconds>("saved_seconds"),
    required<&HistoryMetrics::average_characters_per_minute>("average_characters_per_minute"),
});

}  // namespace

HistoryEntry Codec<HistoryEntry>::read(const Value& v) { return history_entry.read(v); }

nlohmann::ordered_json Codec<HistoryEntry>::write(const HistoryEntry& e) {
    return history_entry.write(e);
}

HistoryMetrics Codec<HistoryMetrics>::read(const Value& v) { return history_metrics.read(v); }

nlohmann::ordered_json Codec<HistoryMetrics>::write(const HistoryMetrics& m) {
    return history_metrics.write(m);
}

}  // namespace orvane::core::json
