// Signing in on the login page, the profile the service answered, a
// dictation seen by the floating panel and the home figures, and signing out
// on the profile page.
#include "pages_fixture.hpp"

namespace orvane::testing::pages {
namespace {

constexpr const char* panel_recording_with_timer = R"JS(
  const panel = document.querySelector('[data-panel-state]');
  const status = document.querySelector('[data-status]');
  return !!panel && panel.dataset.panelState === 'recording' &&
    !!status && /^0:0[1-9]$/.test(status.textContent.trim());
)JS";

constexpr const char* characters_figure =
    "return document.querySelector('[data-figure=characters] [data-value]')?.textContent.trim();";

TEST_F(PagesTest, SignInShowsTheAccountADictationDrivesPanelAndHomeAndSignOutReturnsToLogin) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    // The form as a user fills it in; the program opens the profile then.
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_TRUE(program->wait_for("return !!document.querySelector('[data-plan]');"))
        << page_text();
    EXPECT_EQ(rest.requests_to("POST", "/api/auth/login").size(), 1u);
    EXPECT_EQ(program->execute(
                  "return document.querySelector('[data-display-name]').textContent.trim();"),
              "Ann");
    EXPECT_EQ(program->execute("return document.querySelector('[data-email]').textContent.trim();"),
              email);
    EXPECT_EQ(program->execute("return document.querySelector('[data-plan]').textContent.trim();"),
              "Pro");
    // The fake service's quota: 3 of 100 today, 40 of 3000 this month.
    EXPECT_EQ(program->execute(R"JS(
      return [...document.querySelectorAll('[data-usage-row]')].map(
        (row) => [row.dataset.usageRow, row.querySelector('[data-usage-value]').textContent.trim()]);
    )JS"),
              nlohmann::json::parse(R"([["daily", "3 / 100"], ["monthly", "40 / 3000"]])"));
    EXPECT_EQ(
        program->execute(
            "return document.querySelector('[data-usage-row=daily] [data-tone]').style.width;"),
        "3%");

    // A dictation with the default shortcut, seen from the panel while the
    // keys are held, and from the home page's figures afterwards.
    ASSERT_TRUE(
        service->wait_until([](const FakeServiceStats& s) { return s.sessions_open == 1; }, 15s));
    ASSERT_TRUE(navigate("home"));
    EXPECT_EQ(program->execute(characters_figure), "0");
    program->use_window("main");
    EXPECT_FALSE(panel_shown()) << "the panel shows before use";
    keyboard.press({XK_Control_L, XK_space});
    const bool seen = program->wait_for(panel_recording_with_timer, 20s);
    const auto panel = program->execute(
        "return [document.querySelector('[data-panel-state]')?.dataset.panelState,"
        " document.querySelector('[data-status]')?.textContent.trim(), window.innerWidth];");
    // The window manager maps the panel's window in its own time.
    const bool shown = poll([&] { return panel_shown(); }, 10s);
    keyboard.release({XK_Control_L, XK_space});
    EXPECT_TRUE(seen) << panel.dump();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(
        service->wait_until([](const FakeServiceStats& s) { return s.stops_answered == 1; }, 20s));
    // After the result the panel hides again.
    EXPECT_TRUE(poll([&] { return !panel_shown(); }, 20s))
        << program->execute("return document.body.innerText;").dump();
    // The characters of "你好，世界。", after the history's update event.
    program->use_window("settings");
    EXPECT_TRUE(program->wait_for(
        "return document.querySelector('[data-figure=characters] [data-value]')?.textContent"
        ".trim() === '6';",
        20s))
        << program->execute(characters_figure).dump();

    // Sign out behind the confirmation: the login page, and no toast that
    // the login expired, in neither window (the panel's toasts show when the
    // panel does).
    program->use_window("main");
    record_toasts();
    program->use_window("settings");
    ASSERT_TRUE(navigate("profile"));
    ASSERT_TRUE(click("[data-logout]"));
    ASSERT_TRUE(click("[data-confirm]"));
    EXPECT_TRUE(reach_login_page());
    EXPECT_TRUE(
        service->wait_until([](const FakeServiceStats& s) { return s.sessions_open == 0; }, 10s));
    const auto toasts = program->execute("return window.__toasts;");
    ASSERT_TRUE(toasts.is_array()) << toasts.dump();
    for (const auto& toast : toasts) {
        EXPECT_EQ(toast["text"].get<std::string>().find("login expired"), std::string::npos)
            << toasts.dump();
    }
    const auto auth = program->invoke("get_auth_state");
    EXPECT_EQ(auth["value"]["isLoggedIn"], false) << auth.dump();
    // The panel heard the same sign-out: it is signed out, and shows nothing.
    program->use_window("main");
    EXPECT_TRUE(
        program->wait_for("return !!document.querySelector('[data-panel-state=\"signed-out\"]');"))
        << page_text();
    EXPECT_EQ(program->execute("return window.__toasts;"), nlohmann::json::array());
}

}  // namespace
}  // namespace orvane::testing::pages
