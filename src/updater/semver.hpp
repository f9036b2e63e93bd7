#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::updater {

// A semantic version MAJOR.MINOR.PATCH[-PRE][+BUILD]. Ordered by precedence:
// a pre-release sorts before its release, pre-release identifiers compare
// numerically when both are numeric, else as ASCII text, a numeric one before
// a text one, and a shorter list first when all else is equal. The build part
// plays no role in the order.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;
    std::string build;

    std::string to_string() const;
};

// The version, or nothing when the text is not one (no leading zeros, no
// empty identifiers, only [0-9A-Za-z-] in identifiers).
std::optional<SemVer> parse_semver(std::string_view text);

std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace orvane::updater
