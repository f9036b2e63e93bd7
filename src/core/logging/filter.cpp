/*
 * Reads directives such as "info,net=debug" into one level per target prefix plus a default, then
 * decides from them whether a line passes. Parsing skips items it cannot read instead of failing.
 * It leaves the prefixes sorted longest first, and the lookup depends on that order.
 */
#include "core/logging/filter.hpp"

#include <algorithm>
#include <optional>

namespace orvane::core::logging {

namespace {

std::string_view trim_ascii(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool iequals(std::string_view a, std::string_view b) {
    // The size test must come first, as std::equal reads as many characters of b as a has. Only A
    // to Z are folded, so the result does not depend on the locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view s) {
    using spdlog::level::level_enum;
    // Names must match whole, in any letter case: "WARN" is accepted, "warning" is not.
    static constexpr std::pair<std::string_view, level_enum> names[] = {
        {"off", level_enum::off},   {"error", level_enum::err},   {"warn", level_enum::warn},
        {"info", level_enum::info}, {"debug", level_enum::debug}, {"trace", level_enum::trace},
    };
    for (const auto& [name, level] : names)
        if (iequals(s, name)) return level;
    return std::nullopt;
}

}  // namespace

// This default stands when parse() finds no valid directive.
Filter::Filter() : default_level_(spdlog::level::warn) {}

Filter Filter::parse(std::string_view directives) {
    Filter filter;
    // Holds the last level given without a target, so "info,debug" ends up as debug.
    std::optional<spdlog::level::level_enum> bare;
    bool any_valid = false;
    while (true) {
        const auto comma = directives.find(',');
        // Without a further comma, substr takes all that is left, and the loop ends after this
        // item.
        const std::string_view item = trim_ascii(directives.substr(0, comma));
        if (!item.empty()) {
            const auto eq = item.find('=');
            if (eq == std::string_view::npos) {
                // An item without = is read only as a level; a lone target name such as "net" is
                // ignored.
                if (const auto level = parse_level(item)) {
                    bare = *level;
                    any_valid = true;
                }
            } else {
                const std::string_view target = trim_ascii(item.substr(0, eq));
                // The split is at the first =, so "a=b=info" has the level text "b=info", which
                // matches no name, and the item is skipped.
                const auto level = parse_level(trim_ascii(item.substr(eq + 1)));
                if (!target.empty() && level) {
                    auto same =
                        std::find_if(filter.targets_.begin(), filter.targets_.end(),
                                     [&](const Directive& d) { return d.target == target; });
                    if (same != filter.targets_.end())
                        same->level = *level;  // a later directive for the same target replaces it
                    else
                        filter.targets_.push_back({std::string(target), *level});
                    any_valid = true;
                }
            }
        }
        if (comma == std::string_view::npos) break;
        directives.remove_prefix(comma + 1);
    }
    // One valid directive is enough to replace the default. "net=debug" alone turns every other
    // target off, "net=debug,info" leaves the others at info, and an empty or wholly invalid text
    // keeps warn.
    if (any_valid) filter.default_level_ = bare.value_or(spdlog::level::off);
    // Longest first makes the first match in level_for() the most specific one. With
    // "net=info,net::http=debug", the target net::http::client gets debug and net::tcp gets info.
    std::stable_sort(
        filter.targets_.begin(), filter.targets_.end(),
        [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return filter;
}

spdlog::level::level_enum Filter::level_for(std::string_view target) const {
    // Prefixes are compared as plain text, so "net" also covers a target named "network".
    for (const auto& d : targets_)
        if (target.starts_with(d.target)) return d.level;
    return default_level_;
}

bool Filter::enabled(std::string_view target, spdlog::level::level_enum level) const {
    const auto threshold = level_for(target);
    // spdlog levels rise from trace to off, so a threshold of warn passses err and stops info. Off
    // is the highest value and is tested apart: a line at that level would otherwise pass every
    // threshold.
    return threshold != spdlog::level::off && level != spdlog::level::off && level >= threshold;
}

}  // namespace orvane::core::logging
