#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::settings {

// What the server-URL check needs to know of a URL parsed by the WHATWG URL
// Standard (without a base URL). Only the scheme and the authority are
// examined; path, query and fragment never make a URL invalid.
struct ParsedUrl {
    std::string scheme;                 // lower case, without the colon
    std::optional<std::string> host;    // serialised host; absent for URLs without an authority
    std::optional<std::uint16_t> port;  // absent when missing or the scheme's default
};

// Parses `text` as an absolute URL. The error texts are those of the
// established URL library: "relative URL without a base", "empty host",
// "invalid port number", "invalid international domain name",
// "invalid IPv4 address", "invalid IPv6 address", "invalid domain character".
//
// Special schemes (http, https, ws, wss, ftp, file) get the full authority
// and host processing; other schemes only as much as decides whether the
// text parses at all.
core::Result<ParsedUrl> parse_url(std::string_view text);

}  // namespace orvane::settings
