/*
 * Cuts WebSocket URLs into the pieces that the connection and the log need. The Host value and the
 * log form come from plain text slicing, so they also give a result for text that is no valid URI,
 * while parse_ws_address uses a real URI parser and reports why a URL can't be used.
 */
#include "network/ws_url.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>

namespace orvane::network {
namespace {

std::string_view without_user_info(std::string_view authority) {
    // The last "@" counts, so a password with a raw "@" goes too: "u:p@q@h:81" becomes "h:81".
    const auto at = authority.rfind('@');
    return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

}  // namespace

std::string host_from_url(std::string_view url) {
    if (url.starts_with("wss://"))
        url.remove_prefix(6);
    else if (url.starts_with("ws://"))
        url.remove_prefix(5);
    const auto host = without_user_info(url.substr(0, url.find('/')));
    return host.empty() ? std::string("localhost") : std::string(host);
}

std::string url_for_log(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return std::string(url);
    const auto start = scheme_end + 3;
    // The authority ends at the first of these characters, so an "@" in the path or query isn't
    // mistaken for user-info.
    const auto end = url.find_first_of("/?#", start);
    const auto authority =
        url.substr(start, end == std::string_view::npos ? url.npos : end - start);
    std::string out(url.substr(0, start));
    out += without_user_info(authority);
    if (end != std::string_view::npos) out += url.substr(end);
    return out;
}

// Sets address on success, otherwise the error text for the stage that failed.
WsAddressResult parse_ws_address(std::string_view url) {
    WsAddressResult result;
    const auto parsed = boost::urls::parse_uri(url);
    if (!parsed) {
        result.parse_error = parsed.error().message();
        return result;
    }
    const auto& u = *parsed;
    WsAddress address;
    if (u.scheme() == "wss")
        address.tls = true;
    else if (u.scheme() != "ws") {
        result.connect_error = "URL error: URL scheme not supported";
        return result;
    }
    address.host = u.host_address();
    if (address.host.empty()) {
        result.connect_error = "URL error: No host name in the URL";
        return result;
    }
    address.port =
        !u.port().empty() ? std::string(u.port()) : std::string(address.tls ? "443" : "80");
    address.target = u.encoded_path().empty() ? std::string("/") : std::string(u.encoded_path());
    if (u.has_query()) address.target += "?" + std::string(u.encoded_query());
    result.address = std::move(address);
    return result;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host.ends_with(".localhost")) return true;
    boost::system::error_code ec;
    // The error_code overload doesn't throw on a name that is no address; nothing is looked up.
    const auto addr = boost::asio::ip::make_address(std::string(host), ec);
    return !ec && addr.is_loopback();
}

}  // namespace orvane::network
