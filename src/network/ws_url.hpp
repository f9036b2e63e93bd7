// The WebSocket address as the client uses it: the Host header value, the
// form that may be logged, and the pieces the transport connects to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::network {

// The Host header: the URL without "wss://" or "ws://", up to the first "/",
// without any user-info; "localhost" when nothing is left.
std::string host_from_url(std::string_view url);

// The URL with its user-info removed, fit for a log line.
std::string url_for_log(std::string_view url);

struct WsAddress {
    bool tls = false;
    std::string host;    // without IPv6 brackets
    std::string port;    // the scheme's default when the URL names none
    std::string target;  // path (at least "/") and query
};

struct WsAddressResult {
    std::optional<WsAddress> address;
    std::string parse_error;    // not a valid URI: the request cannot be built
    std::string connect_error;  // a valid URI the client cannot connect to (scheme, host)
};

WsAddressResult parse_ws_address(std::string_view url);

// A host the machine itself answers for (localhost, 127.0.0.0/8, ::1).
bool is_loopback_host(std::string_view host);

}  // namespace orvane::network
