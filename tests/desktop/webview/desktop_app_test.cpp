// The desktop layer in this process: the panel's window flags and focus, the
// order of events posted from other threads, one web process for both views.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "app_config/app_context.hpp"
#include "app_config/embedded_ui.hpp"
#include "platform/linux/desktop_app_gtk.hpp"
// X11 last: its macros (None, Bool, Status) must not reach the other headers.
#include <gdk/gdkx.h>

#include "x11_probe.hpp"

namespace orvane::platform::linux {
namespace {

using namespace std::chrono_literals;

// The load events of both views, in the order they came.
std::vector<std::pair<std::string, WebKitLoadEvent>>& load_events() {
    static std::vector<std::pair<std::string, WebKitLoadEvent>> e;
    return e;
}

void record_load(WebKitWebView*, WebKitLoadEvent event, gpointer label) {
    load_events().emplace_back(static_cast<const char*>(label), event);
}

// What pages of this process sent with the test's own command "record".
std::vector<nlohmann::json>& records() {
    static std::vector<nlohmann::json> r;
    return r;
}

bool test_commands(Invocation& call) {
    if (call.command != "record") return false;
    records().push_back(call.payload);
    call.reply.resolve("null");
    return true;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return true;
}

class DesktopAppTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static char name[] = "desktop_webview";
        static char* args[] = {name, nullptr};
        int argc = 1;
        char** argv = args;
        const char* dir = std::getenv("ORVANE_DESKTOP_DIR");
        const std::filesystem::path data = std::filesystem::path(dir ? dir : "/tmp") / "in-process";
        auto desktop =
            make_desktop_app(app_config::build_app_context(app_config::embedded_ui_assets()),
                             DesktopOptions{data, false, &test_commands}, argc, argv);
        app = std::static_pointer_cast<GtkDesktopApp>(desktop);
        app->create_windows();
        // Nothing has run yet: the views' first events are still to come.
        for (const char* label : {"settings", "main"})
            g_signal_connect(window(label).view, "load-changed", G_CALLBACK(record_load),
                             const_cast<char*>(label));
    }
    // Windows of this process leave the screen, so that later suites see only
    // the program's own.
    static void TearDownTestSuite() {
        app->hide_window("settings");
        app->hide_window("main");
        pump_until([] { return !gtk_widget_get_visible(window("settings").widget); }, 5s);
        pump_until([] { return false; }, 200ms);
    }

    static Window& window(const char* label) { return *app->window(label); }
    static ::Window xid(const char* label) {
        GdkWindow* w = gtk_widget_get_window(window(label).widget);
        return w ? gdk_x11_window_get_xid(w) : None;
    }
    static void evaluate(const char* label, const std::string& script) {
        webkit_web_view_evaluate_javascript(window(label).view, script.c_str(), -1, nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    static bool has(const std::vector<std::string>& list, const char* item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    }

    static inline std::shared_ptr<GtkDesktopApp> app;
};

// The shown settings page is what start-up waits for: the hidden panel's page
// starts only once it has loaded, so the one web process builds one at a time.
TEST_F(DesktopAppTest, TheHiddenPanelsPageLoadsAfterTheShownSettingsPage) {
    ASSERT_TRUE(pump_until([] { return window("settings").ready && window("main").ready; }));
    const auto at = [](const char* label, WebKitLoadEvent event) {
        const auto& e = load_events();
        return std::find(e.begin(), e.end(), std::make_pair(std::string(label), event)) - e.begin();
    };
    const auto settings_finished = at("settings", WEBKIT_LOAD_FINISHED);
    const auto panel_started = at("main", WEBKIT_LOAD_STARTED);
    ASSERT_LT(settings_finished, static_cast<long>(load_events().size()));
    ASSERT_LT(panel_started, static_cast<long>(load_events().size()));
    EXPECT_LT(settings_finished, panel_started);
}

TEST_F(DesktopAppTest, ThePanelShowsOnTopWithoutTakingTheFocus) {
    orvane::testing::X11Probe x;
    ASSERT_TRUE(x.open());
    // The settings window is shown at start and the window manager focuses it.
    ASSERT_TRUE(pump_until(
        [&] { return xid("settings") != None && x.active_window() == xid("settings"); }));
    XSync(x.display(), False);
    const auto active_before = x.active_window();
    const ::Window focus_before = x.input_focus();

    // Shown the way a dictation shows it: from another thread.
    std::thread([] { app->show_main_window(); }).join();
    ASSERT_TRUE(pump_until([&] {
        const ::Window panel = xid("main");
        return panel != None && x.viewable(panel) &&
               has(x.net_wm_state(panel), "_NET_WM_STATE_ABOVE");
    }));
    // Let the window manager finish with the new window before looking at the focus.
    pump_until([] { return false; }, 300ms);
    XSync(x.display(), False);
    EXPECT_EQ(x.active_window(), active_before);
    // GTK may still move the focus between the settings window's own X windows;
    // what matters is that it never lands on the panel.
    EXPECT_NE(x.input_focus(), xid("main")) << "focus was " << focus_before;

    const ::Window panel = xid("main");
    const auto state = x.net_wm_state(panel);
    EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(has(state, "_NET_WM_STATE_SKIP_PAGER"));
    // On every workspace: the state, or the window manager's "all desktops" number.
    EXPECT_TRUE(has(state, "_NET_WM_STATE_STICKY") || x.desktop(panel) == 0xFFFFFFFFul)
        << "desktop " << x.desktop(panel).value_or(0);
    EXPECT_EQ(x.accepts_input(panel).value_or(true), false);
    EXPECT_EQ(x.motif_decorations(panel).value_or(-1), 0);
    EXPECT_EQ(x.size(panel), std::make_pair(360, 140));
    // Not resizable: the window manager is told minimum = maximum.
    EXPECT_EQ(x.min_size(panel), std::make_pair(360, 140));
    EXPECT_EQ(x.max_size(panel), std::make_pair(360, 140));
    EXPECT_EQ(x.depth(panel), 32);  // the RGBA visual of a transparent window

    // A focus request for the panel does nothing either.
    std::thread([] { app->focus_window("main"); }).join();
    pump_until([] { return false; }, 200ms);
    XSync(x.display(), False);
    EXPECT_NE(x.input_focus(), xid("main"));
    EXPECT_EQ(x.active_window(), active_before);

    std::thread([] { app->hide_main_window(); }).join();
    EXPECT_TRUE(pump_until([&] { return !x.viewable(panel); }));
}

TEST_F(DesktopAppTest, EventsFromOtherThreadsArriveInEmissionOrder) {
    ASSERT_TRUE(pump_until([] { return window("settings").ready; }));
    records().clear();
    constexpr int burst = 500;
    evaluate("settings", R"JS(
      const seen = [];
      const ipc = window.__ORVANE_IPC__;
      Promise.all([
        ipc.listen('state-burst', (e) => {
          seen.push(e.payload);
          if (seen.length === 500) ipc.invoke('record', { seen });
        }),
        ipc.listen('odd-text', (e) => ipc.invoke('record', { odd: e.payload })),
      ]).then(() => ipc.invoke('record', { listening: true }));
    )JS");
    ASSERT_TRUE(pump_until([] { return !records().empty(); }));
    ASSERT_EQ(records().front(), nlohmann::json({{"listening", true}}));

    std::thread emitter([] {
        // Text from the server may carry invalid UTF-8: it is replaced, never thrown over.
        app->emit("odd-text", std::string("a\xff"));
        for (int i = 0; i < burst; ++i) app->emit("state-burst", i);
    });
    emitter.join();
    ASSERT_TRUE(pump_until([] { return records().size() >= 3; }));
    EXPECT_EQ(records()[1], nlohmann::json({{"odd", "a\xEF\xBF\xBD"}}));
    const auto& seen = records()[2].at("seen");
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(burst));
    for (int i = 0; i < burst; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

// Children of this process that are web processes.
int web_processes() {
    int count = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const std::string pid = entry->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.find("WebKitWebProces") == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == ::getpid()) ++count;
    }
    if (proc) closedir(proc);
    return count;
}

TEST_F(DesktopAppTest, BothViewsShareOneWebProcess) {
    ASSERT_TRUE(pump_until([] { return window("settings").ready && window("main").ready; }));
    EXPECT_EQ(web_processes(), 1);
    // Each view has its own label and content manager.
    EXPECT_NE(window("main").content, window("settings").content);
    records().clear();
    evaluate("main",
             "window.__ORVANE_IPC__.invoke('record', { label: window.__ORVANE_IPC__.label });");
    evaluate("settings",
             "window.__ORVANE_IPC__.invoke('record', { label: window.__ORVANE_IPC__.label });");
    ASSERT_TRUE(pump_until([] { return records().size() >= 2; }));
    std::vector<std::string> labels;
    for (const auto& r : records()) labels.push_back(r.at("label"));
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{"main", "settings"}));
}

}  // namespace
}  // namespace orvane::platform::linux
