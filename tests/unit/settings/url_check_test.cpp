/*
 * Runs a table of URL texts through `parse_url` and compares each result with what its row
 * expects. A row is built by `ok` or `err`, and its `ok` flag decides which half is compared:
 * scheme, host and port for an accepted URL, the refusal text for a refused one. Rows share
 * nothing, so their order is free. A separate test covers a scheme with no authority after it.
 */
#include "settings/url_check.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::settings {
namespace {

struct Expect {
    bool ok;
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::string error;
};

Expect ok(std::string scheme, std::optional<std::string> host, std::optional<std::uint16_t> port) {
    // Filled by position: `scheme` and `error` are both strings, so swapping those two members in
    // `Expect` would still compile and put the scheme in the wrong one.
    return {true, std::move(scheme), std::move(host), port, {}};
}
Expect err(std::string error) { return {false, {}, {}, {}, std::move(error)}; }

struct Case {
    // A hex escape swallows the hex digits that follow it, so a row that needs byte 7f and then
    // `b` splits its literal in two; joined, it would read as one escape, 7fb.
    std::string input;
    Expect expect;
};

// Outcomes (accepted or refused, scheme, host, port) as a standard WHATWG
// implementation gives them; the refusal texts are this parser's error kinds.
const std::vector<Case> kCases = {
    {"https:host", ok("https", "host", std::nullopt)},
    {"https://", err("empty host")},
    {"https://a b", err("invalid domain character")},
    {"http://[::1]:8080", ok("http", "[::1]", 8080)},
    {"  https://example.com  ", ok("https", "example.com", std::nullopt)},
    {"\t\nhttps://exa\tmple.com\n", ok("https", "example.com", std::nullopt)},
    {"https:\\\\example.com\\path", ok("https", "example.com", std::nullopt)},
    {"ftp://x", ok("ftp", "x", std::nullopt)},
    {"https://user:pw@host", ok("https", "host", std::nullopt)},
    {"HTTPS://Example.com/", ok("https", "example.com", std::nullopt)},
    {"http://host:99999", err("invalid port number")},
    {"https://exa%mple.com", err("invalid domain character")},
    {"example.com", err("relative URL without a base")},
    {"", err("relative URL without a base")},
    {"   ", err("relative URL without a base")},
    {"https:", err("empty host")},
    {"https://user@", err("empty host")},
    {"https://@host", ok("https", "host", std::nullopt)},
    {"http://:80", err("empty host")},
    {"http://host:65535", ok("http", "host", 65535)},
    {"http://host:65536", err("invalid port number")},
    {"http://host:", ok("http", "host", std::nullopt)},
    {"http://host:8a", err("invalid port number")},
    {"http://h:00080", ok("http", "h", std::nullopt)},
    {"http://[::1", err("invalid IPv6 address")},
    {"http://[::1]x", err("invalid IPv6 address")},
    {"http://[]", err("invalid IPv6 address")},
    {"http://[1::2::3]", err("invalid IPv6 address")},
    {"http://[1:2:3:4:5:6:7:8:9]", err("invalid IPv6 address")},
    {"http://[::ffff:1.2.3.4]/", ok("http", "[::ffff:102:304]", std::nullopt)},
    {"http://[::1.2.3]", err("invalid IPv6 address")},
    {"http://[1:0:0:2:0:0:0:3]", ok("http", "[1:0:0:2::3]", std::nullopt)},
    {"http://1.2.3.256", err("invalid IPv4 address")},
    {"http://0x7f.1/", ok("http", "127.0.0.1", std::nullopt)},
    {"http://1.2.3.4.5", err("invalid IPv4 address")},
    {"http://4294967295", ok("http", "255.255.255.255", std::nullopt)},
    {"http://4294967296", err("invalid IPv4 address")},
    {"http://foo.09", err("invalid IPv4 address")},
    {"http://a.1", err("invalid IPv4 address")},
    {"http://1.2.3.4..", ok("http", "1.2.3.4..", std::nullopt)},
    {"https://bücher.de", ok("https", "xn--bcher-kva.de", std::nullopt)},
    {"https://%C3%BC.de", ok("https", "xn--tda.de", std::nullopt)},
    {"https://xn--/", err("invalid international domain name")},
    {"https://xn--a.com", err("invalid international domain name")},
    {"https://%FF", err("invalid international domain name")},
    {"https://\xc2\xad"
     "",
     err("empty host")},
    {"https://a\xe2\x80\x8d"
     "b",
     err("invalid international domain name")},
    {"https://EXAMPLE.COM", ok("https", "example.com", std::nullopt)},
    {"https://a。b", ok("https", "a.b", std::nullopt)},
    {"https://%41.com", ok("https", "a.com", std::nullopt)},
    {"https://%00.com", err("invalid domain character")},
    {"https://a%20b", err("invalid domain character")},
    {"https://a^b", err("invalid domain character")},
    {"https://a\x7f"
     "b",
     err("invalid domain character")},
    {"http://%5B::1%5D", err("invalid domain character")},
    {"https://ex_ample.com", ok("https", "ex_ample.com", std::nullopt)},
    {"https://a:b@c:d@host/", ok("https", "host", std::nullopt)},
    {"https://host/path with space?q=1#frag", ok("https", "host", std::nullopt)},
    {"https://host#x", ok("https", "host", std::nullopt)},
    {"mailto:x@y", ok("mailto", std::nullopt, std::nullopt)},  // no authority: no host
    {"foo://", ok("foo", "", std::nullopt)},
    {"foo://a b", err("invalid domain character")},
    {"foo://h:99999", err("invalid port number")},
    {"foo://user@", err("empty host")},
    {"ws://a b", err("invalid domain character")},
    {"wss://h:443", ok("wss", "h", std::nullopt)},
    {"ftp://", err("empty host")},
    {"file:///C:/x", ok("file", "", std::nullopt)},
    {"file://a b/", err("invalid domain character")},
    {"1http://x", err("relative URL without a base")},
    {"://x", err("relative URL without a base")},
};

TEST(UrlCheck, MatchesTheStandardOnTheTable) {
    for (const auto& c : kCases) {
        SCOPED_TRACE("input: [" + c.input + "]");
        auto r = parse_url(c.input);
        // Fatal, because the branches below read `value()` or `error()` on the strength of this
        // verdict. It ends the whole test, so rows after a wrong verdict don't run, whereas a
        // wrong field lets the loop go on.
        ASSERT_EQ(r.ok(), c.expect.ok) << (r.ok() ? "accepted" : r.error());
        if (c.expect.ok) {
            EXPECT_EQ(r.value().scheme, c.expect.scheme);
            EXPECT_EQ(r.value().host, c.expect.host);
            EXPECT_EQ(r.value().port, c.expect.port);
        } else {
            EXPECT_EQ(r.error(), c.expect.error);
        }
    }
}

// No `//` follows the colon and the scheme isn't one of the special ones, so the rest is no host.
// In the table, `https:host` does yield the host `host` without slashes, because https is special.
TEST(UrlCheck, NonSpecialSchemeWithoutAuthorityHasNoHost) {
    auto r = parse_url("javascript:alert(1)");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().scheme, "javascript");
    EXPECT_FALSE(r.value().host.has_value());
}

}  // namespace
}  // namespace orvane::settings
