#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace orvane::history {

// One finished dictation. Members are declared (and written) in the order of
// the keys in history.json and in command answers.
struct HistoryEntry {
    std::string id;                                 // random version-4 UUID, lower-case, hyphenated
    std::string transcript;                         // what the service recognised; may be empty
    std::string response_text;                      // what was typed into the focused window
    std::string app_name;                           // where the dictation was made ("Desktop")
    std::int64_t timestamp = 0;                     // Unix seconds (UTC) when the entry was added
    std::optional<std::uint64_t> duration_seconds;  // absent when unknown

    bool operator==(const HistoryEntry&) const = default;
};

// Usage figures over the whole history, computed on request and never stored.
struct HistoryMetrics {
    std::uint64_t total_dictation_seconds = 0;
    std::uint64_t total_characters = 0;
    std::uint64_t saved_seconds = 0;
    std::uint64_t average_characters_per_minute = 0;

    bool operator==(const HistoryMetrics&) const = default;
};

}  // namespace orvane::history

namespace orvane::core::json {

// All six keys are always written; an absent duration is written as null.
// Reading: the five texts and the timestamp are required (null fails);
// duration_seconds may be missing or null.
template <>
struct Codec<history::HistoryEntry> {
    static history::HistoryEntry read(const Value& v);
    static nlohmann::ordered_json write(const history::HistoryEntry& e);
};

template <>
struct Codec<history::HistoryMetrics> {
    static history::HistoryMetrics read(const Value& v);
    static nlohmann::ordered_json write(const history::HistoryMetrics& m);
};

}  // namespace orvane::core::json
