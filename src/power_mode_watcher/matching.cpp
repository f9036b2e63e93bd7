/*
 * Picks the mode that fits the foreground window. match_power_mode tries site rules through
 * url_matches, which compares both sides in the form normalize_url_for_match gives them, then
 * exact application identifiers, then a default. It keeps no state, and the answer is a copy of
 * the mode.
 */
#include "power_mode_watcher/matching.hpp"

#include "core/logging/logging.hpp"
#include "core/unicode.hpp"

namespace orvane::power_mode_watcher {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::power_mode_watcher");
    return logger;
}

// `what` must not be empty: find would then hit at the same position for ever. Text joined by a
// removal is not searched again.
std::string remove_all(std::string text, std::string_view what) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(what, pos)) != std::string::npos;
         pos = hit + what.size()) {
        out.append(text, pos, hit - pos);
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

std::string normalize_url_for_match(std::string_view text) {
    std::string s = core::unicode::to_lower(text);
    s = remove_all(std::move(s), "https://");
    s = remove_all(std::move(s), "http://");
    s = remove_all(std::move(s), "www.");
    while (!s.empty() && s.back() == '/') s.pop_back();
    return core::unicode::trim(s);
}

bool url_matches(std::string_view active_url, std::string_view pattern) {
    const std::string a = normalize_url_for_match(active_url);
    const std::string p = normalize_url_for_match(pattern);
    if (a == p) return true;
    // The length test also keeps the index below in range. With pattern "example.com",
    // "example.com/docs" has "/" at index 11 and matches, while "example.community" has "m" there
    // and does not.
    if (a.size() <= p.size() || !a.starts_with(p)) return false;
    const char next = a[p.size()];
    return next == '/' || next == '?';
}

std::optional<power_mode::PowerModeConfig> match_power_mode(
    const std::vector<power_mode::PowerModeConfig>& configs,
    const std::optional<std::string>& bundle_id, const std::optional<std::string>& url) {
    if (url) {
        for (const auto& c : configs) {
            if (!c.is_enabled) continue;
            for (const auto& rule : c.url_configs) {
                if (url_matches(*url, rule.url)) {
                    log()->debug("URL match found for config: {}", c.name);
                    return c;
                }
            }
        }
    }
    if (bundle_id) {
        for (const auto& c : configs) {
            if (!c.is_enabled) continue;
            for (const auto& rule : c.app_configs) {
                if (rule.bundle_identifier == *bundle_id) {
                    log()->debug("App match found for config: {}", c.name);
                    return c;
                }
            }
        }
    }
    // Reached also when both inputs are absent; a disabled default is passed over.
    for (const auto& c : configs) {
        if (c.is_enabled && c.is_default) {
            log()->debug("Using default config: {}", c.name);
            return c;
        }
    }
    return std::nullopt;
}

}  // namespace orvane::power_mode_watcher
