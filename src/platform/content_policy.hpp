#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// A content security policy as directives, each a name and its sources, in
// the order they were written.
struct PolicyDirective {
    std::string name;
    std::vector<std::string> sources;
};
using ContentPolicy = std::vector<PolicyDirective>;

// "a b; c d;" -> directives. Empty pieces are skipped.
ContentPolicy parse_content_policy(std::string_view text);
// Directives back into one header value: "a b; c d;".
std::string serialize_content_policy(const ContentPolicy& policy);

// The placeholders a page writes where the server puts a fresh nonce.
inline constexpr std::string_view script_nonce_placeholder = "__ORVANE_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__ORVANE_STYLE_NONCE__";

// A fresh 64-bit number for one nonce.
using NonceSource = std::function<std::uint64_t()>;
// 64 bits from the operating system's random source.
std::uint64_t os_random_nonce();

// Completes the policy of one serve of an HTML page: every placeholder in
// `page` is replaced by its own fresh number, and each directive present gains
// one 'nonce-<n>' per placeholder it covers; script-src also gains the
// script hashes ('self' is added first when it is missing and anything was
// added). Answers the header value; `page` is rewritten in place.
std::string complete_content_policy(const ContentPolicy& configured, std::string& page,
                                    const std::vector<std::string_view>& script_hashes,
                                    const NonceSource& nonce);

}  // namespace orvane::platform
