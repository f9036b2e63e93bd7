/*
 * Checks the text replacement that turns a server address into its WebSocket form, and the
 * defaults of a fresh settings record.
 */
#include "settings/settings_record.hpp"

#include <gtest/gtest.h>

namespace orvane::settings {
namespace {

TEST(SettingsRecord, WebSocketUrlReplacesLowerCaseSchemesOnly) {
    EXPECT_EQ(to_websocket_url("https://api.example.com"), "wss://api.example.com");
    EXPECT_EQ(to_websocket_url("http://127.0.0.1:8080"), "ws://127.0.0.1:8080");
    // Matching is case-sensitive, so an upper-case or mixed-case scheme passes through unchanged.
    EXPECT_EQ(to_websocket_url("HTTPS://Example.com/"), "HTTPS://Example.com/");
    EXPECT_EQ(to_websocket_url("Http://x"), "Http://x");
    // Every occurrence, not only the scheme: the text is converted as written.
    EXPECT_EQ(to_websocket_url("https://a/?next=http://b"), "wss://a/?next=ws://b");
}

TEST(SettingsRecord, DefaultsOfANewRecord) {
    AppSettings s;
    EXPECT_EQ(s.server_url, ORVANE_DEFAULT_SERVER_URL);
    // The function and the member's initial value must agree.
    EXPECT_EQ(default_ui_language(), "system");
    EXPECT_EQ(s.ui_language, "system");
}

}  // namespace
}  // namespace orvane::settings
