#include "api_client/sanitize_error.hpp"

#include <gtest/gtest.h>

namespace orvane::api_client {
namespace {

constexpr const char* kFallback = "服务器错误，请稍后重试";

TEST(SanitizeErrorMessage, Table) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain failure", "plain failure"},
        // Partial rules keep the rest of the text when the case matches exactly.
        {"IO error: connection refused (os error 111)", "IO error: 连接失败 (os error 111)"},
        {"Connection refused", "连接失败"},
        {"read /home/ann/x failed: timed out", "read <path>ann/x failed: 连接超时"},
        {"/var/a and /var/b", "<path>a and <path>b"},
        {"/HOME/ann", "<path>"},
        {"open C:\\Users\\ann\\f", "open <path>ann\\f"},
        {"in C:\\Program Files\\App", "in <path>App"},
        {"bad certificate chain", "bad SSL错误 chain"},
        {"Certificate expired", "SSL错误"},
        // Whole rules replace everything, whatever came before.
        {"/home/ann: invalid Token", "<credential>"},
        {"PASSWORD wrong; connection refused", "<credential>"},
        {"leaked SECRET", "<credential>"},
        {"api_key missing", "<credential>"},
        {"ApiKey missing", "<credential>"},
        {"java.sql.SQLException: boom", "<db-error>"},
        {"databaseerror at x", "<db-error>"},
        // Full Unicode lower-casing for the test.
        {"ΣΥΝΔΕΣΗ TIMED OUT", "连接超时"},
        // Stack traces and overlong texts.
        {"panic, Stack Trace follows", kFallback},
        {"BACKTRACE: frame 0", kFallback},
        {std::string(200, 'x'), std::string(200, 'x')},
        {std::string(201, 'x'), kFallback},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_error_message(c.in), c.out) << c.in;
}

TEST(SanitizeErrorMessage, LengthIsMeasuredAfterTheReplacements) {
    // "timed out" (9 bytes) becomes "连接超时" (12 bytes).
    const std::string kept = std::string(186, 'a') + "timed out";  // 195 -> 198
    const std::string over = std::string(189, 'a') + "timed out";  // 198 -> 201
    EXPECT_EQ(sanitize_error_message(kept), std::string(186, 'a') + "连接超时");
    EXPECT_EQ(sanitize_error_message(over), kFallback);
}

}  // namespace
}  // namespace orvane::api_client
