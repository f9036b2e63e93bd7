// A shortcut that another X client holds: the program cannot register it,
// and Home and the Settings page's shortcut row say so, with the reason, in
// the interface language, until a free shortcut is chosen.
#include "pages_fixture.hpp"
#include "support/page_screenshot.hpp"

namespace orvane::testing::pages {
namespace {

// One run of the test. The code is stored as the interface language, compared with the page's lang
// attribute, and ends both the test's name and its screenshot's name, so each must be unique and
// made only of letters, digits or underscores.
struct Language {
    const char* code;
    const char* home;  // the start of Home's notice
    const char* row;   // the start of the shortcut row's notice
};

// Cut off after BadAccess, so the rest of the message is not pinned. The same English text is
// looked for in the log and in both notices, whatever the interface language.
constexpr const char* reason = "Control+Space is already taken by another program (BadAccess";

class ShortcutTakenTest : public PagesTest, public ::testing::WithParamInterface<Language> {
  protected:
    // Another program's grab of Control+Space, on a connection of its own.
    struct OtherGrab {
        // Null when no X server answers. The constructor and destructor then do nothing, and the
        // test asserts on this field before going on.
        Display* display = XOpenDisplay(nullptr);
        KeyCode code = 0;
        OtherGrab() {
            if (!display) return;
            code = XKeysymToKeycode(display, XK_space);
            // X refuses a key grab only when a different client holds the same key and modifiers,
            // hence the separate connection.
            XGrabKey(display, code, ControlMask, DefaultRootWindow(display), False, GrabModeAsync,
                     GrabModeAsync);
            // Xlib buffers requests. This waits until the server has handled the grab, so that it
            // is in place before the program starts.
            XSync(display, False);
        }
        ~OtherGrab() {
            // Closing the connection also releases its grabs.
            if (display) XCloseDisplay(display);
        }
    };

    // Runs of whitespace become one space, so line wrapping in the page does not matter. A missing
    // notice, or an answer that is not a string, gives an empty string, which fails the prefix
    // checks below.
    std::string notice(const std::string& scope) {
        const auto text = program->execute(
            "return document.querySelector(arguments[0] + ' [data-shortcut-failure]')"
            "?.innerText.replace(/\\s+/g, ' ').trim() ?? '';",
            nlohmann::json::array({scope}));
        return text.is_string() ? text.get<std::string>() : std::string();
    }
    bool notice_gone(const std::string& scope) {
        // The scope is pasted into a single-quoted script string, so it must hold no single quote.
        // The condition is also met when the scope itself is absent, so callers go to the page
        // first.
        return program->wait_for("return !document.querySelector('" + scope +
                                 " [data-shortcut-failure]');");
    }
};

TEST_P(ShortcutTakenTest, HomeAndTheShortcutRowShowItUntilAFreeShortcutRegisters) {
    const Language& language = GetParam();
    // Lives to the end of the test: Control+Space stays taken throughout, so the notices can go
    // only because of the new shortcut.
    OtherGrab other;
    ASSERT_NE(other.display, nullptr);
    ASSERT_TRUE(keyboard.grabbed_elsewhere(XK_space, ControlMask));
    // Written before the start, so that the program finds the language in its settings when it
    // loads them.
    ASSERT_TRUE(settings::SettingsStorage::load(data_dir())->set_ui_language(language.code).ok());
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(sign_in());
    EXPECT_TRUE(poll([&] { return log_text().find(reason) != std::string::npos; }, 10s))
        << log_text();

    EXPECT_EQ(program->execute("return document.documentElement.lang;"), language.code);
    ASSERT_TRUE(navigate("home"));
    ASSERT_TRUE(program->wait_for(
        "return !!document.querySelector('[data-page=home] [data-shortcut-failure]');"))
        << page_text();
    const std::string home = notice("[data-page=home]");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(home.rfind(language.home, 0), 0u) << home;
    EXPECT_NE(home.find(reason), std::string::npos) << home;

    ASSERT_TRUE(navigate("settings"));
    ASSERT_TRUE(program->wait_for(
        "return !!document.querySelector('[data-content=settings] [data-shortcut-failure]');"))
        << page_text();
    const std::string row = notice("[data-content=settings]");
    EXPECT_EQ(row.rfind(language.row, 0), 0u) << row;
    EXPECT_NE(row.find(reason), std::string::npos) << row;
    program->execute(
        "document.querySelector('[data-shortcut-button]').scrollIntoView({block: 'center'});");
    save_page_screenshot(*program, std::string("shortcut-taken-settings-") + language.code);

    // A free shortcut, pressed on the shortcut button as a user does.
    activate_window_named("^Orvane 设置$");
    ASSERT_TRUE(click("[data-shortcut-button]"));
    // The keys are sent only once the button has focus and is marked as pressed.
    ASSERT_TRUE(program->wait_for(
        "return document.activeElement?.matches('[data-shortcut-button][aria-pressed=true]');"));
    keyboard.press({XK_Control_L, XK_Shift_L, XK_k});
    keyboard.release({XK_Control_L, XK_Shift_L, XK_k});
    EXPECT_TRUE(poll([&] { return setting("shortcut") == "Control+Shift+K"; }, 10s))
        << read_file(data_dir() / "settings.json");
    // The stored setting alone does not prove a registration. The whole value is compared, so a
    // failure reason left beside the flag would fail too.
    EXPECT_TRUE(poll(
        [&] {
            return program->invoke("get_shortcut_registration").value("value", nlohmann::json()) ==
                   nlohmann::json{{"failed", false}};
        },
        10s))
        << program->invoke("get_shortcut_registration").dump();
    EXPECT_TRUE(notice_gone("[data-content=settings]")) << page_text();
    // Seen from the test's own connection, the new combination is now held by another client.
    EXPECT_TRUE(keyboard.grabbed_elsewhere(XK_k, ControlMask | ShiftMask));
    // The new shortcut's start checks the permissions again.
    ASSERT_TRUE(return_to("home"));
    EXPECT_TRUE(notice_gone("[data-page=home]")) << page_text();
}

// The English texts end in a space, which the whitespace folding keeps because the reason follows
// it.
INSTANTIATE_TEST_SUITE_P(
    Languages, ShortcutTakenTest,
    ::testing::Values(Language{"zh", "快捷键 Ctrl + Space 未注册：",
                               "快捷键 Ctrl + Space 未注册："},
                      Language{"en", "The shortcut Ctrl + Space is not registered: ",
                               "The shortcut Ctrl + Space is not registered: "},
                      Language{"ja", "ショートカット Ctrl + Space は登録されていません：",
                               "ショートカット Ctrl + Space は登録されていません："}),
    [](const auto& info) { return std::string(info.param.code); });

}  // namespace
}  // namespace orvane::testing::pages
