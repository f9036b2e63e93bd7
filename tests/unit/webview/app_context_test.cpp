/*
 * Checks the application context that build_app_context makes from a stub asset set: the commands
 * each window label may call, the configured windows and updater, and the pixels of the window
 * icon. GoogleTest makes a new fixture object for each test, so each one starts from its own
 * context. The expected values are written out here as literals, so a change to the configuration
 * has to be repeated in this test.
 */
#include "app_config/app_context.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace orvane::testing {
// Declared by hand instead of through a header, so the namespace, name and return type must match
// the definition that the test program links.
const platform::EmbeddedAssetSet& stub_ui_assets();
}

namespace orvane::app_config {
namespace {

class AppContextTest : public ::testing::Test {
  protected:
    std::shared_ptr<const platform::AppContext> context =
        build_app_context(orvane::testing::stub_ui_assets());
};

TEST_F(AppContextTest, CapabilityGrantsTheSameCommandsToBothWindows) {
    const auto& authority = *context->authority;
    const auto main = authority.granted("main");
    // The exact total catches a command gained or lost that the table below does not name.
    EXPECT_EQ(main.size(), 102u);
    EXPECT_EQ(main, authority.granted("settings"));
    // A label that no capability names gets an empty result, not an exception.
    EXPECT_TRUE(authority.granted("other").empty());
    struct Case {
        const char* command;
        bool granted;
    };
    // Several false rows sit beside a granted command of the same plugin: shell|open passes while
    // shell|execute does not. Grants therefore go by single command, not by plugin.
    const Case cases[] = {
        {"plugin:event|listen", true},
        {"plugin:event|unlisten", true},
        {"plugin:event|emit", true},
        {"plugin:event|emit_to", true},
        {"plugin:window|start_dragging", true},
        {"plugin:window|is_visible", true},
        {"plugin:app|version", true},
        {"plugin:resources|close", true},
        {"plugin:process|restart", true},
        {"plugin:updater|check", true},
        {"plugin:updater|download_and_install", true},
        {"plugin:shell|open", true},
        {"plugin:dialog|ask", true},
        {"plugin:global-shortcut|register", true},
        {"plugin:os|locale", false},
        {"plugin:window|set_size", false},
        {"plugin:window|show", false},
        {"plugin:shell|execute", false},
        {"plugin:process|exit", false},
        {"get_settings", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(authority.allowed(c.command, "main", true), c.granted);
        EXPECT_EQ(authority.allowed(c.command, "settings", true), c.granted);
        // Pages from anywhere but the app origin hold nothing.
        EXPECT_FALSE(authority.allowed(c.command, "settings", false));
        // The right origin is not enough by itself: an unlisted label is refused even the commands
        // that both real windows hold.
        EXPECT_FALSE(authority.allowed(c.command, "other", true));
    }
    // The two calls differ only in the permission string. Each must stop compile with an
    // exception, so a bad name cannot be dropped silently.
    EXPECT_THROW(platform::RuntimeAuthority::compile({{"main"}, true, {"core:window:deny"}}),
                 std::invalid_argument);
    EXPECT_THROW(platform::RuntimeAuthority::compile({{"main"}, true, {"fs:default"}}),
                 std::invalid_argument);
}

TEST_F(AppContextTest, PluginOfAFullName) {
    EXPECT_EQ(platform::plugin_of("plugin:os|locale"), "os");
    EXPECT_EQ(platform::plugin_of("plugin:global-shortcut|register"), "global-shortcut");
    // The name is the text between "plugin:" and the bar. An empty name, a missing bar and a
    // missing prefix all give the same empty result.
    EXPECT_EQ(platform::plugin_of("plugin:|x"), "");
    EXPECT_EQ(platform::plugin_of("plugin:os"), "");
    EXPECT_EQ(platform::plugin_of("get_settings"), "");
}

TEST_F(AppContextTest, IdentityWindowsAndUpdater) {
    EXPECT_EQ(context->identifier, "com.orvane.desktop");
    EXPECT_EQ(context->package.version, "0.1.1");
    // Fatal on a mismatch, because the code below indexes both entries and relies on their order.
    ASSERT_EQ(context->windows.size(), 2u);
    const auto& panel = context->windows[0];
    EXPECT_EQ(panel.label, "main");
    EXPECT_EQ(std::make_pair(panel.width, panel.height), std::make_pair(360, 140));
    // The || chain is false only if each flag is false, and the && chain below needs each flag
    // true. A failure does not tell which flag was wrong.
    EXPECT_FALSE(panel.visible || panel.resizable || panel.decorations || panel.focus);
    EXPECT_TRUE(panel.transparent && panel.always_on_top && panel.skip_taskbar && panel.center);
    const auto& settings = context->windows[1];
    EXPECT_EQ(settings.label, "settings");
    EXPECT_EQ(settings.title, "Orvane 设置");
    EXPECT_EQ(std::make_pair(settings.width, settings.height), std::make_pair(960, 700));
    // The minimum equals the opening size, so this resizable window can grow but not shrink below
    // 960 by 700.
    EXPECT_EQ(settings.min_width, 960);
    EXPECT_EQ(settings.min_height, 700);
    EXPECT_TRUE(settings.visible && settings.resizable && settings.decorations && settings.focus);

    const auto& updater = context->plugins.at("updater");
    const std::string endpoint = updater.at("endpoints").at(0);
    EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
    // The {{target}} and {{arch}} markers must still be there literally: the context holds the
    // template, not a finished address.
    EXPECT_NE(endpoint.find("/api/desktop/updates/{{target}}-{{arch}}.json"), std::string::npos);
    EXPECT_EQ(updater.at("windows"), nlohmann::json({{"installMode", "passive"}}));
    // The key is the base64 of the two-line minisign public-key file.
    const std::string pubkey = updater.at("pubkey");
    ASSERT_EQ(pubkey.size(), 152u);
    std::string decoded(152, '\0');
    // EVP_DecodeBlock turns every 4 characters into 3 bytes, padding included, so 152 characters
    // give 114 bytes and the buffer is large enough. On invalid base64 it returns -1, which
    // becomes a huge size_t, and resize then throws and fails the test.
    decoded.resize(static_cast<std::size_t>(EVP_DecodeBlock(
        reinterpret_cast<unsigned char*>(decoded.data()),
        reinterpret_cast<const unsigned char*>(pubkey.data()), static_cast<int>(pubkey.size()))));
    EXPECT_EQ(decoded.rfind("untrusted comment: minisign public key ", 0), 0u);
    EXPECT_NE(decoded.find("\nRW"), std::string::npos);
}

TEST_F(AppContextTest, WindowIconIsA256SquareTransparentOutside) {
    const auto& icon = context->default_window_icon;
    ASSERT_EQ(icon.width, 256);
    ASSERT_EQ(icon.height, 256);
    // 256 * 256 pixels of 4 bytes each make 262144.
    ASSERT_EQ(icon.pixels.size(), 262144u);
    // Pixels lie row by row from the top, with alpha in byte 3. For example (20, 128) starts at
    // byte (128 * 256 + 20) * 4 = 131152.
    auto pixel = [&](int x, int y) {
        return &icon.pixels[static_cast<std::size_t>(y * 256 + x) * 4];
    };
    EXPECT_EQ(pixel(0, 0)[3], 0);        // outside the rounded corner
    EXPECT_EQ(pixel(20, 128)[3], 255);   // inside the square, left of the bars
    EXPECT_EQ(pixel(20, 128)[0], 0);     // black there
    EXPECT_EQ(pixel(128, 128)[0], 255);  // the middle bar is white
    EXPECT_EQ(pixel(128, 128)[3], 255);
    // The bars differ in height: the middle one reaches higher than the outer one.
    EXPECT_EQ(pixel(128, 60)[0], 255);
    // 128 - 2 * 38 is x = 52, in the outer bar's column. At y = 60 it is still black there, while
    // the middle bar is already white.
    EXPECT_EQ(pixel(128 - 2 * 38, 60)[0], 0);
    // Same pixels on every call: referenced, not redrawn.
    EXPECT_EQ(
        build_app_context(orvane::testing::stub_ui_assets())->default_window_icon.pixels.data(),
        icon.pixels.data());
}

}  // namespace
}  // namespace orvane::app_config
