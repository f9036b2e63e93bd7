/*
 * Compares three text helpers with exact expected strings: a status code joined with its reason
 * phrase, a response body decoded to UTF-8, and a text made short and printable for the log. The
 * tests share no state and can run in any order.
 */
#include "api_client/http_text.hpp"

#include <gtest/gtest.h>

namespace orvane::api_client {
namespace {

TEST(HttpText, StatusWithReasonPhrase) {
    EXPECT_EQ(status_with_reason(401), "401 Unauthorized");
    EXPECT_EQ(status_with_reason(403), "403 Forbidden");
    EXPECT_EQ(status_with_reason(404), "404 Not Found");
    EXPECT_EQ(status_with_reason(422), "422 Unprocessable Entity");
    EXPECT_EQ(status_with_reason(429), "429 Too Many Requests");
    EXPECT_EQ(status_with_reason(500), "500 Internal Server Error");
    EXPECT_EQ(status_with_reason(503), "503 Service Unavailable");
    // A code without a known phrase keeps its number and gets a placeholder.
    EXPECT_EQ(status_with_reason(599), "599 <unknown status code>");
}

TEST(HttpText, BodyDecodedByCharsetWithReplacement) {
    EXPECT_EQ(decode_body_text("caf\xe9", "text/plain; charset=ISO-8859-1"), "café");
    EXPECT_EQ(decode_body_text("caf\xe9", "text/plain; charset=\"latin1\""), "café");
    // With no charset, or an unknown one, the body is read as UTF-8, where the byte 0xff is
    // invalid and becomes U+FFFD.
    EXPECT_EQ(decode_body_text("ok \xff!", ""), "ok \xEF\xBF\xBD!");
    EXPECT_EQ(decode_body_text("ok \xff!", "text/plain; charset=no-such-charset"),
              "ok \xEF\xBF\xBD!");
    EXPECT_EQ(decode_body_text("\xEF\xBB\xBF你好", "application/json"), "你好");
    EXPECT_EQ(decode_body_text("", "text/plain"), "");
}

TEST(HttpText, LogExcerptIsShortAndEscaped) {
    EXPECT_EQ(log_excerpt("line1\nline2\r\t\x1b[31m"), "line1\\nline2\\r\\t\\u{1b}[31m");
    std::string long_body(1023, 'a');
    long_body += "你好";  // the cut falls inside the first character
    // The limit is 1024 bytes. The first Chinese character takes bytes 1024 to 1026, so it is
    // dropped whole and 1023 bytes remain.
    const std::string cut = log_excerpt(long_body);
    EXPECT_EQ(cut, std::string(1023, 'a') + "…(truncated)");
    EXPECT_EQ(log_excerpt(std::string(1024, 'b')), std::string(1024, 'b'));
}

}  // namespace
}  // namespace orvane::api_client
