// The recorder panel: placing it (checks, bounds, truncation), showing and
// hiding it through the commands, and the microphone-fallback notice.
#include "commands/recorder_panel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "events/emit.hpp"
#include "fixture.hpp"

namespace dispatcher_test {
namespace {

using orvane::commands::recorder_panel::set_recorder_panel_top_left;
using orvane::platform::headless::WindowRequest;

// Checks where the panel may be placed and which window requests the commands send. A table drives
// the placement function directly, with a headless application recording the requests; further
// tests take the main window away, make requests fail and compare the JSON of the device notice.
// The last test repeats the essentials through the dispatcher and checks the order of requests on
// the timeline.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The limits themselves are accepted: 7680 passes, 7680.5 does not.
constexpr const char* kRange = "坐标超出有效范围 (-7680, 7680)";

// Each row sets either error or position and leaves the other null; error decides which branch of
// the loop checks the row.
struct Placement {
    double x, y;
    const char* error;     // null: accepted
    const char* position;  // the request sent, for accepted ones
};

// The rows fix the order of the checks: NaN wins over infinity, and infinity over the range, as in
// (inf, 1e300). The range is tested before truncation, since 7680.5 would otherwise become a valid
// 7680. Truncation goes toward zero, so -100.9 gives -100 and -0.7 gives 0, not -1.
const Placement kPlacements[] = {
    {7680.0, -7680.0, nullptr, "7680,-7680"},
    {-7680.0, 7680.0, nullptr, "-7680,7680"},
    {100.9, -0.7, nullptr, "100,0"},
    {-100.9, 0.7, nullptr, "-100,0"},
    {0, 0, nullptr, "0,0"},
    {7680.5, 0, kRange, nullptr},
    {0, -7680.5, kRange, nullptr},
    {1e300, 0, kRange, nullptr},
    {kNaN, kInf, "坐标不能为 NaN", nullptr},
    {1, kNaN, "坐标不能为 NaN", nullptr},
    {kInf, 1e300, "坐标不能为无限大", nullptr},
    {0, -kInf, "坐标不能为无限大", nullptr},
};

TEST(RecorderPanel, PlacementChecksBoundsAndTruncation) {
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        // A new application for each row, so the recorded requests belong to this placement alone.
        HeadlessApp app;
        const auto result = set_recorder_panel_top_left(app, p.x, p.y);
        if (p.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), p.error);
            // A refused placement must not reach the window at all.
            EXPECT_TRUE(app.window_requests().empty());
        } else {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(app.window_requests(),
                      (std::vector<WindowRequest>{{"set_position", "main", p.position}}));
        }
    }
}

TEST(RecorderPanel, WithoutThePanelNothingHappensAndNothingFails) {
    // This application has just a settings window, so there is no "main" for the panel calls to
    // act on.
    HeadlessApp app({"settings"});
    EXPECT_TRUE(set_recorder_panel_top_left(app, 10, 10).ok());
    EXPECT_EQ(set_recorder_panel_top_left(app, 7681, 10).error(), kRange) << "checks still apply";
    orvane::events::emit_device_fallback(app, std::string("USB Mic"));
    app.show_main_window();
    app.hide_main_window();
    EXPECT_TRUE(app.timeline().empty());

    // A refused move is dropped: the checked call still succeeds.
    HeadlessApp refusing;
    refusing.set_window_requests_fail(true);
    EXPECT_TRUE(set_recorder_panel_top_left(refusing, 1, 2).ok());
}

// Without a device name, the default-device label stands in both the device member and the
// message.
TEST(RecorderPanel, DeviceFallbackNotice) {
    HeadlessApp app;
    orvane::events::emit_device_fallback(app, std::string("USB Mic"));
    orvane::events::emit_device_fallback(app, std::nullopt);
    EXPECT_EQ(
        app.events_named("app-event"),
        (std::vector<std::string>{
            R"({"payload":{"device":"USB Mic","message":"选中的麦克风不可用，已切换到: USB Mic"},"type":"device_fallback"})",
            R"({"payload":{"device":"默认设备","message":"选中的麦克风不可用，已切换到: 默认设备"},"type":"device_fallback"})"}));
}

TEST_F(Program, PanelCommands) {
    EXPECT_EQ(answer("show_recorder_panel"), resolved("null"));
    EXPECT_EQ(answer("hide_recorder_panel"), resolved("null"));
    EXPECT_EQ(answer("set_recorder_panel_top_left", {{"x", 100.9}, {"y", -0.7}}), resolved("null"));
    EXPECT_EQ(answer("set_recorder_panel_top_left", {{"x", 7680.5}, {"y", 0}}), rejected(kRange));
    // Showing takes three requests in this order, hiding and the accepted move one each, and the
    // refused move none, which makes five lines.
    EXPECT_EQ(app->timeline(), (std::vector<std::string>{
                                   "window set_always_on_top main true",
                                   "window show main",
                                   "window focus main",
                                   "window hide main",
                                   "window set_position main 100,0",
                               }));

    app->remove_window("main");
    // Drops the five lines above, so the empty timeline below speaks for the calls made without
    // the window.
    app->clear();
    EXPECT_EQ(answer("show_recorder_panel"), resolved("null"));
    EXPECT_EQ(answer("set_recorder_panel_top_left", {{"x", 5}, {"y", 5}}), resolved("null"));
    EXPECT_TRUE(app->timeline().empty());
}

}  // namespace
}  // namespace dispatcher_test
