// Closing the settings window hides it; a later launch brings it back.
#include "bootstrap/window_events.hpp"

#include <gtest/gtest.h>

#include "bootstrap/second_instance.hpp"
#include "core/logging/capture.hpp"
#include "platform/headless/app_headless.hpp"

namespace {

using orvane::platform::WindowEvent;
using orvane::platform::WindowEventKind;
using orvane::platform::headless::HeadlessApp;
using orvane::platform::headless::WindowRequest;

TEST(WindowEvents, OnlyAClosedSettingsWindowIsKeptAndHidden) {
    struct Case {
        const char* label;
        WindowEventKind kind;
        bool kept;
    };
    // Both label and kind must match. "main" fails on the label, Focused and Destroyed fail on the
    // kind, and "Settings" shows that the label is case-sensitive.
    const Case cases[] = {
        {"settings", WindowEventKind::CloseRequested, true},
        {"settings", WindowEventKind::Focused, false},
        {"settings", WindowEventKind::Destroyed, false},
        {"main", WindowEventKind::CloseRequested, false},
        {"Settings", WindowEventKind::CloseRequested, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + std::to_string(static_cast<int>(c.kind)));
        // A window labelled "Settings" really exists here, so its row cannot pass merely because
        // there was no window to hide.
        HeadlessApp app({"main", "settings", "Settings"});
        WindowEvent event(c.kind);
        orvane::bootstrap::window_events::on_window_event(app, c.label, event);
        EXPECT_EQ(event.close_prevented(), c.kept);
        // An event that is not kept must leave no window request at all, not just no hide.
        const auto expected = c.kept ? std::vector<WindowRequest>{{"hide", "settings", ""}}
                                     : std::vector<WindowRequest>{};
        EXPECT_EQ(app.window_requests(), expected);
    }
    // A hide that fails still keeps the window.
    HeadlessApp failing;
    // Set before the handler runs, so its hide request fails. Preventing the close must not depend
    // on that outcome, or the window would be lost.
    failing.set_window_requests_fail(true);
    WindowEvent event(WindowEventKind::CloseRequested);
    orvane::bootstrap::window_events::on_window_event(failing, "settings", event);
    EXPECT_TRUE(event.close_prevented());
}

TEST(SecondInstance, LogsAndShowsAndFocusesSettingsWhenItExists) {
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists);
        // Without a settings window the launch is still logged, but nothing is requested, not even
        // for "main".
        HeadlessApp app(exists ? std::vector<std::string>{"main", "settings"}
                               : std::vector<std::string>{"main"});
        orvane::core::logging::CaptureLog log;
        orvane::bootstrap::second_instance::on_second_instance(app, {"--whatever"}, "/elsewhere");
        // Checked with ASSERT because the next lines index the first entry. The message is fixed
        // text: neither the arguments nor the folder of the later launch appear in it.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].target, "orvane::bootstrap::app");
        EXPECT_EQ(log.lines()[0].message, "Second instance detected, focusing existing window");
        // The order is part of the check: show comes first, then focus.
        const auto expected =
            exists ? std::vector<WindowRequest>{{"show", "settings", ""}, {"focus", "settings", ""}}
                   : std::vector<WindowRequest>{};
        EXPECT_EQ(app.window_requests(), expected);
    }
}

}  // namespace
