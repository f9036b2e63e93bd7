// The settings page's controls as a user works them: each change lands in
// settings.json, and a shortcut pressed on the page replaces the grabbed one.
#include "pages_fixture.hpp"
#include "support/text_target.hpp"

namespace orvane::testing::pages {
namespace {

constexpr const char* shortcut_button = "[data-shortcut-button]";

TEST_F(PagesTest, EverySettingsControlIsSavedAndACapturedShortcutReplacesTheGrabbedOne) {
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(sign_in());
    ASSERT_TRUE(navigate("settings"));
    // The model lists have arrived once the AI model select is there.
    ASSERT_TRUE(
        program->wait_for("const s = document.querySelector('#ai-model');"
                          "return !!s && !s.disabled && s.options.length === 2;"))
        << page_text();

    struct Case {
        const char* control;  // what the user clicks
        const char* key;      // the field of settings.json
        nlohmann::json value;
    };
    const Case cases[] = {
        {"#ui-language option[value=en]", "ui_language", "en"},
        {"#asr-language option[value=ja]", "asr_language", "ja"},
        {"#audio-encoding option[value=pcm]", "audio_encoding", "pcm"},
        {"#recording-mode option[value=hold]", "recording_mode", "hold"},
        // The switches are drawn tracks over hidden check boxes: the user
        // clicks the track.
        {"label:has([data-switch=auto-punctuation])", "auto_punctuation", false},
        {"label:has([data-switch=floating-text])", "show_text_in_floating_window", true},
        // The service's lists: another model of the default provider, then
        // another provider, whose only model follows it.
        {"#ai-model option[value=gpt-large]", "preferred_ai_model", "gpt-large"},
        {"#ai-provider option[value=local]", "preferred_ai_provider", "local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        ASSERT_TRUE(click(c.control));
        EXPECT_TRUE(poll([&] { return setting(c.key) == c.value; }, 10s))
            << read_file(data_dir() / "settings.json");
    }
    EXPECT_TRUE(poll([&] { return setting("preferred_ai_model") == "tiny"; }, 10s))
        << read_file(data_dir() / "settings.json");
    EXPECT_EQ(setting("preferred_asr_provider"), nullptr);
    EXPECT_EQ(rest.requests_to("PATCH", "/api/users/me/preferences").size(), 2u);
    // Each save was confirmed, none refused.
    EXPECT_TRUE(program->wait_for(
        "return window.__toasts.length >= " + std::to_string(std::size(cases)) + ";"));
    const auto toasts = program->execute("return window.__toasts;");
    ASSERT_TRUE(toasts.is_array()) << toasts.dump();
    for (const auto& toast : toasts) EXPECT_EQ(toast["type"], "success") << toasts.dump();

    // The shortcut is pressed into the settings window while the page waits
    // for it; the keys go to the focused window, so that window is raised.
    activate_window_named("^Orvane 设置$");
    ASSERT_TRUE(click(shortcut_button));
    ASSERT_TRUE(program->wait_for("return document.activeElement?.matches('" +
                                  std::string(shortcut_button) + "[aria-pressed=true]');"))
        << page_text();
    keyboard.press({XK_Control_L, XK_Shift_L, XK_d});
    keyboard.release({XK_Control_L, XK_Shift_L, XK_d});
    EXPECT_TRUE(poll([&] { return setting("shortcut") == "Control+Shift+D"; }, 10s))
        << read_file(data_dir() / "settings.json");
    // The new shortcut makes the start-up permission check run again; where
    // the web view's microphone probe fails, its guide shows once more.
    ASSERT_TRUE(return_to("settings"));
    EXPECT_TRUE(program->wait_for("const b = document.querySelector('" +
                                  std::string(shortcut_button) +
                                  "'); return b.getAttribute('aria-pressed') === 'false' &&"
                                  " b.textContent.trim() === 'Ctrl + ⇧ + D';"))
        << page_text();
    EXPECT_TRUE(poll(
        [&] {
            return log_text().find(
                       "[Shortcut] Successfully registered global shortcut: "
                       "Control+Shift+D") != std::string::npos;
        },
        10s))
        << log_text();
    // The program gave up the old combination and holds the new one.
    EXPECT_FALSE(keyboard.grabbed_elsewhere(XK_space, ControlMask));
    EXPECT_TRUE(keyboard.grabbed_elsewhere(XK_d, ControlMask | ShiftMask));

    // A reload while the page waits for a shortcut must not leave the
    // global shortcut switched off.
    ASSERT_TRUE(click(shortcut_button));
    ASSERT_TRUE(program->wait_for("return document.querySelector('" + std::string(shortcut_button) +
                                  "').getAttribute('aria-pressed') === 'true';"));
    ASSERT_TRUE(program->reload());
    ASSERT_TRUE(return_to("home"));

    // Into a window of another process: the old shortcut starts nothing,
    // the new one dictates.
    TextTarget target;
    keyboard.press({XK_Control_L, XK_space});
    keyboard.release({XK_Control_L, XK_space});
    ASSERT_TRUE(dictate({XK_Control_L, XK_Shift_L, XK_d}));
    EXPECT_TRUE(target.wait_for_text(dictated_text, 15s)) << "got: " << target.text();
    EXPECT_EQ(recordings_started(), 1u);
    // The recording took the settings as the page saved them.
    const auto context = service->stats().last_context.value_or(nlohmann::json());
    EXPECT_EQ(context["asr_context"]["language"], "ja") << context.dump();
    EXPECT_EQ(context["audio_context"]["encoding"], "pcm_16bit") << context.dump();
    EXPECT_EQ(context["ai_provider"], "local") << context.dump();
    EXPECT_EQ(context["ai_model"], "tiny") << context.dump();
}

}  // namespace
}  // namespace orvane::testing::pages
