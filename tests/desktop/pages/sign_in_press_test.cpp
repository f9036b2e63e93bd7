// Signed out on a desktop with no tray host: the tray's menu, where signing
// in is, cannot be opened, so a press of the shortcut opens the sign-in page
// in the settings window, as that menu's item does.
#include "pages_fixture.hpp"
#include "support/page_screenshot.hpp"

namespace orvane::testing::pages {
namespace {

constexpr const char* settings_title = "^Orvane 设置$";

class SignInPressTest : public PagesTest, public ::testing::WithParamInterface<std::string> {
  protected:
    bool settings_shown() { return !windows_named({settings_title}).empty(); }

    // The window manager's close: the program hides the window.
    void close_settings_window() {
        Display* display = keyboard.display;
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
        for (const unsigned long id : windows_named({settings_title})) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = id;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(delete_window);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, id, False, NoEventMask, &event);
        }
        XSync(display, False);
    }
};

TEST_P(SignInPressTest, APressWithoutATrayHostOpensTheSignInPage) {
    ASSERT_TRUE(settings::SettingsStorage::load(data_dir())->set_ui_language(GetParam()).ok());
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_TRUE(reach_login_page());
    ASSERT_TRUE(poll([&] { return settings_shown(); }, 20s));
    close_settings_window();
    ASSERT_TRUE(poll([&] { return !settings_shown(); }, 10s)) << "the window stayed";

    keyboard.press({XK_Control_L, XK_space});
    const bool opened = poll([&] { return settings_shown(); }, 15s);
    keyboard.release({XK_Control_L, XK_space});
    ASSERT_TRUE(opened) << log_text();
    EXPECT_TRUE(reach_login_page());
    EXPECT_EQ(program->execute("return document.querySelector('[data-gate]').dataset.gate;"),
              "login");
    // The sign-in page took the panel's place: nothing points to a tray.
    EXPECT_FALSE(panel_shown());
    // The page is drawn in its own language's glyphs.
    EXPECT_EQ(program->execute("return document.documentElement.lang;"), GetParam());
    save_page_screenshot(*program, "sign-in-by-press-" + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Languages, SignInPressTest, ::testing::Values("zh", "en", "ja"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace orvane::testing::pages
