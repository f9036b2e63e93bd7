// The recorder panel on a desktop without a compositing manager, read from
// the X screen: nobody blends its transparent window, so only the window's
// shape keeps the clear pixels around the pill from showing as a black box.
// The shape follows the pill through the panel's states, is removed once a
// compositor appears, and comes back when it goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_storage.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/program_session.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

extern char** environ;

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The desktop's background under the panel: a colour no panel pixel has.
constexpr unsigned long kBackground = 0x2f7fbf;

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class PanelShape : public ::testing::Test {
  protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        int event_base = 0, error_base = 0;
        ASSERT_TRUE(XShapeQueryExtension(display, &event_base, &error_base));
        ASSERT_EQ(XGetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False)), 0UL)
            << "this suite's desktop is one without a compositor";
        // A coloured desktop: on Xvfb's black one a black box would not show.
        const Window root = DefaultRootWindow(display);
        XSetWindowBackground(display, root, kBackground);
        XClearWindow(display, root);
        XSync(display, False);

        for (const char* sub : {"run", "data"}) std::filesystem::create_directory(dir / sub);
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("ORVANE_LOG", "warn", 1);
        rest.add_account({email, password, "user-3", std::string("Ann"), "pro"});
        service = std::make_unique<FakeService>(FakeServiceOptions{});
        rest.serve_on(*service);
        auto settings = settings::SettingsStorage::load(dir / "data" / "orvane");
        ASSERT_TRUE(settings->set_server_url(service->base_url()).ok());
        ASSERT_TRUE(settings->set_ui_language("en").ok());

        ProgramSessionOptions options;
        options.binary = ORVANE_BINARY;
        options.log_file = dir / "webdriver.log";
        options.launcher_dir = dir.path();
        program = std::make_unique<ProgramSession>(std::move(options));
        ASSERT_TRUE(program->ready()) << program->failure();
    }

    void TearDown() override {
        program.reset();
        if (compositor > 0) stop_compositor();
        if (display) XCloseDisplay(display);
    }

    bool wait(const std::string& condition) {
        return program->wait_for("return " + condition + ";");
    }
    std::string page_text() { return program->execute("return document.body.innerText;").dump(); }

    void emit(const std::string& event, const json& payload) {
        program->use_window("settings");
        const auto sent =
            program->invoke("plugin:event|emit", {{"event", event}, {"payload", payload}});
        program->use_window("main");
        ASSERT_EQ(sent.value("ok", false), true) << sent.dump();
    }

    // The panel's X window: the one named "Orvane" that is mapped.
    Window panel_window() {
        const auto ids = windows_named({"^Orvane$"});
        return ids.empty() ? 0 : ids.front();
    }

    // The pill's box on the screen, from the page's layout and the window's
    // place on the screen.
    Rect pill_on_screen(Window window) {
        const auto r = program->execute(
            "const r = document.querySelector('.floating-panel').getBoundingClientRect();"
            " return [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right),"
            " Math.ceil(r.bottom)];");
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {r[0].get<int>() + x, r[1].get<int>() + y, r[2].get<int>() + x, r[3].get<int>() + y};
    }

    // Whether the window has a bounding shape, and its extents on the screen.
    bool shaped(Window window, Rect* extents = nullptr) {
        Bool bounding = False, clip = False;
        int bx = 0, by = 0, cx = 0, cy = 0;
        unsigned int bw = 0, bh = 0, cw = 0, ch = 0;
        XSync(display, False);
        if (!XShapeQueryExtents(display, window, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy,
                                &cw, &ch))
            return false;
        if (bounding && extents) {
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y,
                                  &child);
            *extents = {bx + x, by + y, bx + x + static_cast<int>(bw),
                        by + y + static_cast<int>(bh)};
        }
        return bounding;
    }

    // Reads the panel window's area of the screen: how many pixels outside
    // the pill (a 2 px margin for its rounded, blended edge) are not the
    // desktop, and how many inside are. Keeps the picture for a look.
    struct Reading {
        int box_pixels = 0;
        int pill_pixels = 0;
        int pill_area = 0;
    };
    Reading read_screen(Window window, const Rect& pill, const std::string& name) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        // Some room around the window, in case the shape leaks beyond it.
        const int margin = 10;
        const Rect area{std::max(0, x - margin), std::max(0, y - margin),
                        x + attributes.width + margin, y + attributes.height + margin};
        Reading reading;
        XImage* image =
            XGetImage(display, DefaultRootWindow(display), area.left, area.top,
                      area.right - area.left, area.bottom - area.top, AllPlanes, ZPixmap);
        if (!image) return reading;
        const Rect near{pill.left - 2, pill.top - 2, pill.right + 2, pill.bottom + 2};
        std::ofstream out(std::filesystem::path(ORVANE_UI_TEST_OUTPUT) / (name + ".ppm"),
                          std::ios::binary);
        out << "P6\n" << image->width << " " << image->height << "\n255\n";
        for (int py = 0; py < image->height; ++py)
            for (int px = 0; px < image->width; ++px) {
                const unsigned long pixel = XGetPixel(image, px, py) & 0xffffffUL;
                const char rgb[3] = {static_cast<char>((pixel >> 16) & 0xff),
                                     static_cast<char>((pixel >> 8) & 0xff),
                                     static_cast<char>(pixel & 0xff)};
                out.write(rgb, 3);
                const int sx = area.left + px, sy = area.top + py;
                if (pill.contains(sx, sy)) {
                    ++reading.pill_area;
                    if (pixel != kBackground) ++reading.pill_pixels;
                } else if (!near.contains(sx, sy) && pixel != kBackground) {
                    ++reading.box_pixels;
                }
            }
        XDestroyImage(image);
        return reading;
    }

    // The panel in its current state shows the pill and nothing around it,
    // and its shape is the pill's box.
    void expect_pill_only(const std::string& state) {
        SCOPED_TRACE(state);
        const Window window = panel_window();
        ASSERT_NE(window, 0UL);
        // The pill enters through a transition (a scale): its box is read
        // once the pill's own transitions have run. (The bars inside keep
        // moving while recording, but within the pill.)
        ASSERT_TRUE(
            wait("document.querySelector('.floating-panel').getAnimations()"
                 ".every((a) => a.playState !== 'running')"));
        // The shape follows what the web view has drawn, and the view draws
        // after the page's change, later still on a busy machine: the screen
        // is read until the shape is the pill's box and the pill is drawn
        // with nothing around it. A shape or a box that stays fails.
        Rect pill;
        Rect extents;
        Reading reading;
        bool matches = false;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            pill = pill_on_screen(window);
            matches = shaped(window, &extents) && std::abs(extents.left - pill.left) <= 2 &&
                      std::abs(extents.top - pill.top) <= 2 &&
                      std::abs(extents.right - pill.right) <= 2 &&
                      std::abs(extents.bottom - pill.bottom) <= 2;
            if (matches) {
                reading = read_screen(window, pill, "panel-shape-" + state);
                if (reading.box_pixels == 0 && reading.pill_pixels > reading.pill_area * 9 / 10)
                    break;
            }
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(matches) << "pill " << pill.left << "," << pill.top << "-" << pill.right << ","
                             << pill.bottom << " shape " << extents.left << "," << extents.top
                             << "-" << extents.right << "," << extents.bottom;
        EXPECT_EQ(reading.box_pixels, 0) << "pixels around the pill that are not the desktop";
        EXPECT_GT(reading.pill_pixels, reading.pill_area * 9 / 10) << "the pill is not drawn";
    }

    void start_compositor() {
        std::vector<char*> argv = {const_cast<char*>("xcompmgr"), nullptr};
        ASSERT_EQ(posix_spawnp(&compositor, "xcompmgr", nullptr, nullptr, argv.data(), environ), 0);
    }
    void stop_compositor() {
        stop_process(compositor, true);
        compositor = -1;
    }

    Display* display = nullptr;
    TempDir dir;
    const std::string email = "ann@example.com";
    const std::string password = "secret-pass-3";
    FakeRest rest;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<ProgramSession> program;
    pid_t compositor = -1;
};

TEST_F(PanelShape, FollowsThePillInEveryStateAndGivesWayToACompositor) {
    program->use_window("settings");
    ASSERT_TRUE(wait("!!document.querySelector('[data-login-card] #email')")) << page_text();
    // The settings window out of the way: the panel alone on the desktop.
    program->driver().call("POST", "/session/" + program->driver().session() + "/window/minimize",
                           json::object());

    ASSERT_EQ(program->invoke("show_recorder_panel").value("ok", false), true);
    program->use_window("main");
    ASSERT_TRUE(wait("document.documentElement.dataset.started === 'true'"));
    ASSERT_TRUE(
        wait("!!document.querySelector('.floating-panel.appeared[data-panel-state=signed-out]')"));
    expect_pill_only("signed-out");

    program->use_window("settings");
    ASSERT_TRUE(program->type("#email", email).is_null());
    ASSERT_TRUE(program->type("#password", password).is_null());
    ASSERT_TRUE(program->click("[data-submit]").is_null());
    program->use_window("main");
    ASSERT_TRUE(wait("!!document.querySelector('[data-panel-state=idle] [data-status]')"));
    emit("recording-state-changed", {{"state", "recording"}});
    ASSERT_TRUE(wait("!!document.querySelector('[data-bars=recording]')"));
    expect_pill_only("recording");

    emit("recording-state-changed",
         {{"state", "error"},
          {"message", "Recording could not start. Check that a microphone is connected."}});
    ASSERT_TRUE(wait("!!document.querySelector('.status-text.error')"));
    expect_pill_only("error");

    // A compositor blends the window itself: the shape goes.
    const Window window = panel_window();
    start_compositor();
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (shaped(window) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(shaped(window)) << "the shape stayed with a compositor running";
    // And comes back once it has gone.
    stop_compositor();
    expect_pill_only("error-after-compositor");
}

}  // namespace
}  // namespace orvane::testing
