// Shortcut capture with the key events WebKitGTK itself gives the page, from
// real keys pressed through XTest: the logo key is the Command modifier, and
// a key the backend cannot register is refused on the page.
#include "pages_fixture.hpp"

namespace orvane::testing::pages {
namespace {

constexpr const char* shortcut_button = "[data-shortcut-button]";
constexpr const char* unsupported_text =
    "This key cannot be part of a shortcut. Use a letter, a digit, a symbol other than +, "
    "F1–F24, Space, Enter, Tab, an arrow or an editing key.";

class ShortcutCaptureTest : public PagesTest {
  protected:
    // Starts capturing: the keys go to the focused window, so the settings
    // window is raised first.
    ::testing::AssertionResult start_capture() {
        activate_window_named("^Orvane 设置$");
        if (auto clicked = click(shortcut_button); !clicked) return clicked;
        if (!program->wait_for("return document.activeElement?.matches('" +
                               std::string(shortcut_button) + "[aria-pressed=true]');"))
            return ::testing::AssertionFailure() << "no capture: " << page_text();
        return ::testing::AssertionSuccess();
    }
    std::size_t error_toasts() {
        const auto toasts = program->execute(
            "return window.__toasts.filter((t) => t.type === 'error').map((t) => t.text);");
        return toasts.is_array() ? toasts.size() : 0;
    }
    void press(std::initializer_list<KeySym> keys) {
        keyboard.press(keys);
        keyboard.release(keys);
    }
};

TEST_F(ShortcutCaptureTest, TheLogoKeyIsCommandAndKeysTheBackendCannotRegisterAreRefused) {
    ASSERT_TRUE(settings::SettingsStorage::load(data_dir())->set_ui_language("en").ok());
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_TRUE(navigate("settings"));
    ASSERT_TRUE(start_capture());

    // The logo key alone is a modifier: the page waits for the next key.
    press({XK_Super_L});
    // Keys the backend's parser or grab cannot take; AltGr where this
    // keyboard has it.
    std::vector<std::vector<KeySym>> refused = {
        {XK_Control_L, XK_Shift_L, XK_equal},  // "+"
        {XK_Control_L, XK_KP_Add},
        {XK_Control_L, XK_Print},
        {XK_Control_L, XK_KP_1},  // "End" without NumLock, the keypad's own key
    };
    if (XKeysymToKeycode(keyboard.display, XK_ISO_Level3_Shift) != 0)
        refused.push_back({XK_Control_L, XK_ISO_Level3_Shift});
    for (const auto& keys : refused) {
        SCOPED_TRACE(XKeysymToString(keys.back()));
        const std::size_t before = error_toasts();
        for (KeySym k : keys) keyboard.key(k, true);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) keyboard.key(*it, false);
        EXPECT_TRUE(poll([&] { return error_toasts() == before + 1; }, 10s))
            << program->execute("return window.__toasts;").dump();
    }
    const auto errors = program->execute(
        "return window.__toasts.filter((t) => t.type === 'error').map((t) => t.text);");
    ASSERT_TRUE(errors.is_array());
    EXPECT_EQ(errors.size(), refused.size()) << errors.dump();
    for (const auto& text : errors)
        EXPECT_NE(text.get<std::string>().find(unsupported_text), std::string::npos) << text;
    // Still capturing, nothing sent.
    EXPECT_EQ(program->execute("return document.querySelector('" + std::string(shortcut_button) +
                               "').getAttribute('aria-pressed');"),
              "true");
    EXPECT_EQ(setting("shortcut"), "Control+Space");

    // Control, then the logo key, then K: saved with the logo key as Command,
    // and grabbed with the Super modifier.
    press({XK_Control_L, XK_Super_L, XK_k});
    EXPECT_TRUE(poll([&] { return setting("shortcut") == "Control+Command+K"; }, 10s))
        << read_file(data_dir() / "settings.json");
    EXPECT_TRUE(poll([&] { return keyboard.grabbed_elsewhere(XK_k, ControlMask | Mod4Mask); }, 10s))
        << log_text();

    // Shift+Tab, which WebKitGTK names "Unidentified".
    ASSERT_TRUE(return_to("settings"));
    ASSERT_TRUE(start_capture());
    press({XK_Control_L, XK_Shift_L, XK_Tab});
    EXPECT_TRUE(poll([&] { return setting("shortcut") == "Control+Shift+Tab"; }, 10s))
        << read_file(data_dir() / "settings.json");
    EXPECT_TRUE(
        poll([&] { return keyboard.grabbed_elsewhere(XK_Tab, ControlMask | ShiftMask); }, 10s))
        << log_text();
    EXPECT_FALSE(keyboard.grabbed_elsewhere(XK_k, ControlMask | Mod4Mask));
}

}  // namespace
}  // namespace orvane::testing::pages
