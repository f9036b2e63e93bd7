#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "power_mode/power_mode_records.hpp"

namespace orvane::power_mode_watcher {

// Lower-cased, without any "https://", "http://" or "www.", without trailing
// "/", trimmed.
std::string normalize_url_for_match(std::string_view text);

// The normalised URL equals the normalised pattern or continues it with "/"
// or "?".
bool url_matches(std::string_view active_url, std::string_view pattern);

// Site rules of every enabled mode first, then application rules, then the
// first enabled default mode; within a kind the first mode in list order wins.
std::optional<power_mode::PowerModeConfig> match_power_mode(
    const std::vector<power_mode::PowerModeConfig>& configs,
    const std::optional<std::string>& bundle_id, const std::optional<std::string>& url);

}  // namespace orvane::power_mode_watcher
