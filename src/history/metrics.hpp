#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "history/history_records.hpp"

namespace orvane::history {

// Estimated speaking speed, for entries that carry no duration.
inline constexpr double SPEECH_CHARS_PER_MINUTE = 84.0;
// Estimated typing speed, for the time saved.
inline constexpr double TYPING_CHARS_PER_MINUTE = 30.0;

// Code points of `text` that are neither White_Space nor control characters.
std::uint64_t counted_characters(std::string_view text);

// The text an entry is measured by: the response when it holds anything but
// white space, else the transcript.
std::string_view measured_text(const HistoryEntry& entry);

// Seconds needed for `chars` characters at `chars_per_minute`: 0 for no
// characters, else chars / rate * 60 rounded half away from zero, at least 1,
// clamped to the unsigned 64-bit range.
std::uint64_t estimated_seconds(std::uint64_t chars, double chars_per_minute);

// The usage figures over `entries`. Sums saturate at the largest 64-bit value.
HistoryMetrics compute_metrics(const std::vector<HistoryEntry>& entries);

}  // namespace orvane::history
