// The application handle's panel operations and managed state, on the headless
// backend that every other test records with.
#include <gtest/gtest.h>

#include <thread>

#include "platform/headless/app_headless.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::headless::HeadlessApp;
using orvane::platform::headless::WindowRequest;

// Exercises HeadlessApp, which records window requests and events instead of driving a real
// desktop. Showing or hiding the panel becomes a list of requests to the "main" window, in a fixed
// order that failing requests must not cut short. Without that window nothing is recorded. Managed
// state is held by type, and events may arrive from another thread while the test waits for them.
TEST(AppHandle, ShowPanelPutsItOnTopThenShowsThenFocuses) {
    for (const bool requests_fail : {false, true}) {
        SCOPED_TRACE(requests_fail);
        HeadlessApp app;
        app.set_window_requests_fail(requests_fail);
        app.show_main_window();
        app.hide_main_window();
        // A failed request does not stop the next one.
        EXPECT_EQ(app.window_requests(), (std::vector<WindowRequest>{
                                             {"set_always_on_top", "main", "true"},
                                             {"show", "main", ""},
                                             {"focus", "main", ""},
                                             {"hide", "main", ""},
                                         }));
    }
}

TEST(AppHandle, WithoutThePanelWindowNothingIsSent) {
    // The given list replaces the default windows, which include "main".
    HeadlessApp app(std::vector<std::string>{"settings"});
    app.show_main_window();
    app.hide_main_window();
    EXPECT_TRUE(app.window_requests().empty());
    EXPECT_FALSE(app.has_window("main"));
    EXPECT_FALSE(app.set_window_position("main", 1, 2));

    app.add_window("main");
    EXPECT_TRUE(app.set_window_position("main", -7680, 100));
    // Only the second move is listed: the one refused for lack of a window left no trace. The
    // negative x is kept as given.
    EXPECT_EQ(app.timeline(), (std::vector<std::string>{"window set_position main -7680,100"}));
}

TEST(AppHandle, ManagedStateIsRegisteredOnce) {
    HeadlessApp app;
    EXPECT_EQ(app.state<std::string>(), nullptr);
    auto first = std::make_shared<std::string>("first");
    EXPECT_TRUE(app.manage(first));
    // The second object of the same type is refused, not swapped in, so pointers handed out
    // earlier stay the current ones.
    EXPECT_FALSE(app.manage(std::make_shared<std::string>("second")));
    EXPECT_EQ(app.state<std::string>(), first);
    EXPECT_EQ(app.state<int>(), nullptr);
}

TEST(AppHandle, WaitsForEventsFromOtherThreads) {
    HeadlessApp app;
    // The thread uses app by reference and must be joined before app goes out of scope.
    std::thread sender([&] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(5ms);
            // Two "history-updated" events with a null payload come first, then "navigate" with
            // "login".
            app.emit(i == 2 ? "navigate" : "history-updated", i == 2 ? nlohmann::json("login") : nlohmann::json());
        }
    });
    // Returns once the event is there; the 5 seconds are only an upper limit.
    EXPECT_TRUE(app.wait_for_events_named("navigate", 1, 5000ms));
    EXPECT_EQ(app.events_named("navigate"), (std::vector<std::string>{R"("login")"}));
    // No further wait is needed, since the same thread sent both of these before "navigate".
    EXPECT_EQ(app.events_named("history-updated"), (std::vector<std::string>{"null", "null"}));
    // Only three events are sent, so waiting for a fourth has to time out and return false.
    EXPECT_FALSE(app.wait_for_events(4, 20ms));
    sender.join();
}

}  // namespace
