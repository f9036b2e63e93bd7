// The pages and the recorder panel of the real program as a user sees them,
// at the windows' real sizes (960x700 and 360x140), in each interface
// language, with and without the keyring banner, in the light and the dark
// theme. Each state is measured in the web view itself (layout_probe.js:
// reachability, text overflow, column widths, modal layers, overlap and
// contrast from element rectangles and computed colours) and kept as a
// screenshot in ui/test-output/. One program start per language: the banner
// comes with the program's own `security-warning` event, and the panel's
// states with the recording events the backend sends.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings_storage.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/page_screenshot.hpp"
#include "support/program_logs.hpp"
#include "support/program_session.hpp"
#include "support/temp_dir.hpp"

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* banner_message =
    "系统钥匙串不可用。您的登录凭据将仅存储在内存中，重启应用后需要重新登录。";

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

class LayoutTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        probe = read_text(ORVANE_LAYOUT_PROBE);
        ASSERT_FALSE(probe.empty()) << ORVANE_LAYOUT_PROBE;
        std::filesystem::create_directories(ORVANE_UI_TEST_OUTPUT);
        for (const char* sub : {"run", "data"}) std::filesystem::create_directory(dir / sub);
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("ORVANE_LOG", "warn", 1);
        // No sound server at first: the web view's microphone probe is
        // refused, so the start-up check shows the permission guide, one of
        // the pages measured; the program then starts again with the test
        // microphone (restart_with_microphone), and the gate lets it in.
        if (const char* server = std::getenv("PULSE_SERVER")) microphone_server = server;
        ::setenv("PULSE_SERVER", (dir / "run" / "no-sound-server").c_str(), 1);

        rest.add_account({email, password, "user-7", std::string("Ann Example"), "pro"});
        service = std::make_unique<FakeService>(FakeServiceOptions{});
        rest.serve_on(*service);
        auto settings = settings::SettingsStorage::load(dir / "data" / "orvane");
        ASSERT_TRUE(settings->set_server_url(service->base_url()).ok());
        ASSERT_TRUE(settings->set_ui_language(GetParam()).ok());
        settings->set_show_text_in_floating_window(true);
        ASSERT_NO_FATAL_FAILURE(start());
    }

    void start() {
        ProgramSessionOptions options;
        options.binary = ORVANE_BINARY;
        options.log_file = dir / "webdriver.log";
        options.launcher_dir = dir.path();
        program = std::make_unique<ProgramSession>(std::move(options));
        ASSERT_TRUE(program->ready()) << program->failure();
        use("settings");
        ASSERT_TRUE(program->wait_for("return !!document.querySelector('[data-gate]');"));
    }

    // The guide keeps the user there while the web view finds no microphone;
    // with the test microphone the start-up check passes.
    void restart_with_microphone() {
        program.reset();
        if (microphone_server.empty())
            ::unsetenv("PULSE_SERVER");
        else
            ::setenv("PULSE_SERVER", microphone_server.c_str(), 1);
        ASSERT_NO_FATAL_FAILURE(start());
    }

    void TearDown() override { program.reset(); }

    std::string page_text() { return program->execute("return document.body.innerText;").dump(); }

    // A click in the page: the check, not the navigation, is what reports a
    // control the user cannot reach.
    bool press(const std::string& css) {
        return program->execute(
                   "const e = document.querySelector(arguments[0]); if (!e) return false;"
                   " e.click(); return true;",
                   json::array({css})) == true;
    }
    bool wait(const std::string& condition) {
        return program->wait_for("return " + condition + ";");
    }
    bool shows(const std::string& css) { return wait("!!document.querySelector('" + css + "')"); }
    bool gone(const std::string& css) { return wait("!document.querySelector('" + css + "')"); }

    // Puts the page in the theme asked for (null: as it is), with
    // transitions off so that colours are read as drawn, and waits for the
    // page to have drawn it.
    //
    // WebDriver's screenshot waits for the web view's next drawn frame, and a
    // page that has finished drawing (the login page, the permission guide)
    // draws none until something changes: a pixel-sized element changes
    // between two fully transparent colours on every frame until `still()`,
    // so the view keeps drawing and the picture is the page's own. It holds
    // no text and takes no input, so the probe does not see it.
    void show(const json& dark) {
        program->execute_async(R"JS(
          const [dark, done] = arguments;
          // A constructed sheet: the page's policy refuses inline style elements.
          if (!window.__layoutStill) {
            window.__layoutStill = new CSSStyleSheet();
            window.__layoutStill.replaceSync('*, *::before, *::after { transition: none !important; }');
            document.adoptedStyleSheets = [...document.adoptedStyleSheets, window.__layoutStill];
          }
          if (dark !== null) document.documentElement.classList.toggle('dark', dark);
        )JS" + frame_tick_script("__layoutTick") +
                                   R"JS(
          requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
        )JS",
                               json::array({dark}));
    }
    void still(bool themed) {
        program->execute(R"JS(
          window.__layoutTick?.remove();
          if (arguments[0]) document.documentElement.classList.remove('dark');
        )JS",
                         json::array({themed}));
    }

    void save_screenshot(const std::string& name) {
        const auto shot = program->driver().call(
            "GET", "/session/" + program->driver().session() + "/screenshot");
        ASSERT_TRUE(shot.is_string()) << name << ": " << shot.dump();
        gsize size = 0;
        guchar* bytes = g_base64_decode(shot.get<std::string>().c_str(), &size);
        std::ofstream(std::filesystem::path(ORVANE_UI_TEST_OUTPUT) / (name + ".png"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        g_free(bytes);
    }

    // Measures the current state in each theme (the panel has one look) and
    // keeps a screenshot of each; `only` limits the measure to a modal layer.
    void check(const std::string& state, const std::string& only = "", bool themed = true) {
        SCOPED_TRACE(state);
        for (const bool dark : themed ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
            show(themed ? json(dark) : json());
            const std::string name =
                "layout-" + GetParam() + "-" + state + (themed ? (dark ? "-dark" : "-light") : "");
            const auto findings = program->execute(
                probe, json::array({only.empty() ? json::object() : json{{"only", only}}}));
            std::string listed;
            if (findings.is_array())
                for (const auto& finding : findings) listed += "\n  " + finding.get<std::string>();
            EXPECT_TRUE(findings.is_array() && findings.empty())
                << name << ":" << (findings.is_array() ? listed : findings.dump());
            save_screenshot(name);
        }
        still(themed);
    }

    void use(const std::string& label) {
        program->use_window(label);
        window = label;
    }

    // An event to every window, sent from the settings window's page as the
    // backend would send it; the current window stays current.
    void emit(const std::string& event, const json& payload) {
        const std::string back = window;
        if (back != "settings") program->use_window("settings");
        const auto sent =
            program->invoke("plugin:event|emit", {{"event", event}, {"payload", payload}});
        if (back != "settings") program->use_window(back);
        ASSERT_EQ(sent.value("ok", false), true) << sent.dump();
    }

    bool navigate(const std::string& page) {
        return press("[data-nav=\"" + page + "\"]") &&
               wait("document.querySelector('[data-content]')?.dataset.content === '" + page + "'");
    }

    // The closed category box shows its chosen option on one line: each
    // option's text, in the box's own font, fits between its paddings.
    void check_category_options_whole() {
        const auto options = program->execute(R"JS(
          const select = document.querySelector('#vocab-category');
          const style = getComputedStyle(select);
          const context = document.createElement('canvas').getContext('2d');
          context.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
          const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
          return [...select.options].map((option) => ({
            text: option.text, width: Math.ceil(context.measureText(option.text).width), room: Math.floor(room),
          }));
        )JS");
        ASSERT_TRUE(options.is_array()) << options.dump();
        EXPECT_EQ(options.size(), 5u);
        for (const auto& option : options)
            EXPECT_LE(option.value("width", 0), option.value("room", 0)) << option.dump();
    }

    // Every page of the shell and the dialogs they open.
    void check_shell(const std::string& banner) {
        ASSERT_TRUE(navigate("home")) << page_text();
        check(banner + "home");
        ASSERT_TRUE(navigate("history"));
        ASSERT_TRUE(shows("[data-entries]")) << page_text();
        check(banner + "history");

        ASSERT_TRUE(navigate("vocabulary"));
        ASSERT_TRUE(shows("[data-entries]")) << page_text();
        check(banner + "vocabulary");
        ASSERT_TRUE(press("[data-vocabulary-page] [data-add]"));
        ASSERT_TRUE(shows("[data-dialog]"));
        check(banner + "vocabulary-add", "[role=dialog]");
        check_category_options_whole();
        ASSERT_TRUE(press("[data-dialog] [data-cancel]"));
        ASSERT_TRUE(gone("[data-dialog]"));
        ASSERT_TRUE(press("[data-vocabulary-page] [data-clear]"));
        ASSERT_TRUE(shows("[role=alertdialog]"));
        check(banner + "vocabulary-clear", "[role=alertdialog]");
        ASSERT_TRUE(press("[role=alertdialog] button"));
        ASSERT_TRUE(gone("[role=alertdialog]"));

        ASSERT_TRUE(navigate("powermode"));
        ASSERT_TRUE(shows("[data-space]")) << page_text();
        check(banner + "spaces");
        ASSERT_TRUE(press("[data-spaces-page] [data-add]"));
        ASSERT_TRUE(shows("[data-space-editor] [role=dialog]"));
        check(banner + "space-editor", "[role=dialog]");
        ASSERT_TRUE(press("[data-space-editor] [data-cancel]"));
        ASSERT_TRUE(gone("[data-space-editor]"));
        ASSERT_TRUE(press("[data-space] [data-delete]"));
        ASSERT_TRUE(shows("[role=alertdialog]"));
        check(banner + "space-delete", "[role=alertdialog]");
        ASSERT_TRUE(press("[role=alertdialog] button"));
        ASSERT_TRUE(gone("[role=alertdialog]"));

        ASSERT_TRUE(navigate("settings"));
        // Measured once the models the page asks the service for are shown.
        ASSERT_TRUE(shows("[data-settings-page] [data-tier]")) << page_text();
        check(banner + "settings");
        ASSERT_TRUE(navigate("profile"));
        ASSERT_TRUE(
            wait("!!document.querySelector('[data-plan]') && "
                 "!document.querySelector('[data-skeleton]')"))
            << page_text();
        check(banner + "profile");
        ASSERT_TRUE(press("[data-logout]"));
        ASSERT_TRUE(shows("[role=dialog]"));
        check(banner + "profile-sign-out", "[role=dialog]");
        ASSERT_TRUE(press("[role=dialog] [data-cancel]"));
        ASSERT_TRUE(gone("[role=dialog]"));
    }

    TempDir dir;
    std::string probe;
    const std::string email = "ann@example.com";
    const std::string password = "secret-pass-7";
    FakeRest rest;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<ProgramSession> program;
    std::string window;
    std::string microphone_server;
};

TEST_P(LayoutTest, EveryPageDialogAndPanelStateFitsItsWindowAndReadsWell) {
    ASSERT_EQ(program->execute("return [innerWidth, innerHeight];"), json::array({960, 700}));

    // Signed out, no microphone in the web view: the guide, alone and under
    // the keyring banner, as the program sends it when no store answers.
    ASSERT_TRUE(shows("[data-permission-guide] [data-grant=microphone]")) << page_text();
    check("permissions");
    emit("security-warning", {{"type", "keyring_unavailable"}, {"message", banner_message}});
    ASSERT_TRUE(shows("[data-security-banner]"));
    check("banner-permissions");
    // With the microphone: the login page.
    ASSERT_NO_FATAL_FAILURE(restart_with_microphone());
    ASSERT_TRUE(shows("[data-login-card] #email")) << page_text();
    check("login");
    ASSERT_TRUE(program->type("#email", email).is_null());
    ASSERT_TRUE(program->type("#password", password).is_null());
    ASSERT_TRUE(press("[data-submit]"));
    ASSERT_TRUE(wait("document.querySelector('[data-content]')?.dataset.content === 'profile'"))
        << page_text();

    // Something on every list page, through the program's own commands.
    for (const auto& [term, category] : std::vector<std::pair<std::string, std::string>>{
             {"Kubernetes", "term"}, {"Ann Example", "name"}})
        ASSERT_EQ(program->invoke("add_vocabulary", {{"term", term}, {"category", category}})
                      .value("ok", false),
                  true);
    ASSERT_EQ(program
                  ->invoke("add_history_entry", {{"transcript", "把会议改到周四下午三点"},
                                                 {"responseText", "请把会议改到周四下午三点。"},
                                                 {"appName", "Mailer"}})
                  .value("ok", false),
              true);
    ASSERT_EQ(
        program->invoke("create_power_mode", {{"name", "Mail"}, {"emoji", "📧"}, {"icon", "mail"}})
            .value("ok", false),
        true);
    // A switched-off Space: its switch and its "Disabled" badge are measured too.
    const auto notes = program->invoke("create_power_mode",
                                       {{"name", "Notes"}, {"emoji", "📝"}, {"icon", "notes"}});
    ASSERT_EQ(notes.value("ok", false), true) << notes.dump();
    const auto toggled =
        program->invoke("toggle_power_mode_enabled", {{"id", notes["value"]["id"]}});
    ASSERT_EQ(toggled.value("ok", false), true) << toggled.dump();
    ASSERT_EQ(toggled["value"].dump(), "false") << toggled.dump();

    ASSERT_NO_FATAL_FAILURE(check_shell(""));

    // The keyring banner, as the program sends it when no store answers.
    emit("security-warning", {{"type", "keyring_unavailable"}, {"message", banner_message}});
    ASSERT_TRUE(shows("[data-security-banner]"));
    ASSERT_NO_FATAL_FAILURE(check_shell("banner-"));
    ASSERT_TRUE(navigate("profile"));
    ASSERT_TRUE(press("[data-logout]"));
    ASSERT_TRUE(shows("[role=dialog] [data-confirm]"));
    ASSERT_TRUE(press("[role=dialog] [data-confirm]"));
    ASSERT_TRUE(shows("[data-login-card] #email")) << page_text();
    check("banner-login");

    // The panel, signed out first, then in each recording state.
    ASSERT_EQ(program->invoke("show_recorder_panel").value("ok", false), true);
    use("main");
    // The events sent below are the test's own: the page's start, which
    // reads the backend's state, is over before them.
    ASSERT_TRUE(wait("document.documentElement.dataset.started === 'true'"));
    ASSERT_TRUE(wait("innerWidth === 360 && innerHeight === 140"))
        << program->execute("return [innerWidth, innerHeight];").dump();
    ASSERT_TRUE(shows(".floating-panel.appeared[data-panel-state=signed-out]"));
    check("panel-signed-out", "", false);
    use("settings");
    ASSERT_TRUE(program->type("#email", email).is_null());
    ASSERT_TRUE(program->type("#password", password).is_null());
    ASSERT_TRUE(press("[data-submit]"));
    use("main");
    ASSERT_TRUE(shows("[data-panel-state=idle] [data-status]"));
    check("panel-idle", "", false);
    emit("recording-state-changed", {{"state", "recording"}});
    ASSERT_TRUE(shows("[data-bars=recording]"));
    check("panel-recording", "", false);
    emit("app-event", {{"type", "transcript"}, {"payload", "把明天上午的会议改到周四下午三点"}});
    ASSERT_TRUE(shows("[data-response]"));
    check("panel-recording-text", "", false);
    emit("recording-state-changed", {{"state", "processing"}});
    ASSERT_TRUE(shows("[data-bars=processing]"));
    emit("app-event",
         {{"type", "ai_delta"},
          {"payload",
           "Please move tomorrow morning's meeting to Thursday at three in the afternoon, "
           "and tell everyone on the invitation list that the agenda stays the same as before."}});
    ASSERT_TRUE(
        wait("document.querySelector('[data-response]')?.textContent.includes('as before.')"));
    check("panel-processing-long-text", "", false);
    emit("recording-state-changed",
         {{"state", "error"},
          {"message",
           "The recording could not start because no input device is available right now"}});
    ASSERT_TRUE(shows(".status-text.error"));
    check("panel-error", "", false);
    // The recorder could not start: the panel's own sentence, whole (on two
    // lines where one is too short), with the whole panel inside its window.
    emit("recording-state-changed", {{"state", "error"}, {"message", "failed_to_start_recording"}});
    ASSERT_TRUE(
        wait("!!document.querySelector('.status-text.error')?.textContent.trim() && "
             "!document.querySelector('.status-text.error').textContent.includes('input device')"));
    const auto whole = program->execute(R"JS(
      const status = document.querySelector('.status-text.error');
      const panel = document.querySelector('.floating-panel').getBoundingClientRect();
      const clamped = status.getBoundingClientRect().height;
      status.style.webkitLineClamp = 'none';
      const full = status.getBoundingClientRect().height;
      status.style.webkitLineClamp = '';
      return {text: status.textContent.trim(), clamped, full,
              lines: Math.round(full / parseFloat(getComputedStyle(status).lineHeight)),
              panel: [panel.left, panel.top, panel.right, panel.bottom]};
    )JS");
    SCOPED_TRACE(whole.dump());
    EXPECT_EQ(whole["clamped"], whole["full"]) << "the start-failure text is cut";
    EXPECT_LE(whole["lines"].get<int>(), 2);
    EXPECT_GE(whole["panel"][0].get<double>(), 0);
    EXPECT_GE(whole["panel"][1].get<double>(), 0);
    EXPECT_LE(whole["panel"][2].get<double>(), 360);
    EXPECT_LE(whole["panel"][3].get<double>(), 140);
    check("panel-start-failed", "", false);
    emit("recording-state-changed", {{"state", "idle"}});
}

// What the user sees is the X screen, not the page: a state narrower than
// the one before must not leave the earlier panel's pixels around it. The
// panel's box is found on the screen by its opaque colour, and the later
// box placed on the screen by the same offset.
struct ScreenBox {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
};

struct ScreenShot {
    int width = 0, height = 0;
    std::vector<unsigned long> pixels;
    unsigned long at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

ScreenShot capture_screen() {
    ScreenShot shot;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return shot;
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XImage* image =
        XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image) {
        shot.width = attributes.width;
        shot.height = attributes.height;
        shot.pixels.resize(static_cast<size_t>(shot.width) * shot.height);
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                shot.pixels[static_cast<size_t>(y) * shot.width + x] =
                    XGetPixel(image, x, y) & 0xffffffUL;
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return shot;
}

// Kept beside the page screenshots, for a look at what the screen showed.
void save_screen(const ScreenShot& shot, const std::filesystem::path& file) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << shot.width << " " << shot.height << "\n255\n";
    for (const unsigned long pixel : shot.pixels) {
        const char rgb[3] = {static_cast<char>((pixel >> 16) & 0xff),
                             static_cast<char>((pixel >> 8) & 0xff),
                             static_cast<char>(pixel & 0xff)};
        out.write(rgb, 3);
    }
}

constexpr unsigned long panel_colour = 0x111113;

ScreenBox find_colour(const ScreenShot& shot, unsigned long colour) {
    ScreenBox box{shot.width, shot.height, -1, -1};
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) == colour) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

TEST_P(LayoutTest, ANarrowerPanelStateLeavesNoTraceOfTheWiderOneOnTheScreen) {
    const auto panel_rect = [&] {
        return program->execute(
            "const r = document.querySelector('.floating-panel').getBoundingClientRect();"
            " return [Math.round(r.left), Math.round(r.top), Math.round(r.right),"
            " Math.round(r.bottom)];");
    };
    // Transitions and the frames after them settle before the screen is read.
    const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); };
    // No transition of the page under way (the panel's entrance scales it):
    // on a busy machine one may not even have begun after a pause, and the
    // box the page reports is then a scaled one.
    const std::string still =
        "document.getAnimations().every((a) => a.playState !== 'running' ||"
        " a.effect?.getComputedTiming().iterations === Infinity)";
    // The screen once `ready` holds for it and two captures 300 ms apart are
    // alike, within 30 s: a busy machine draws late, so no fixed pause is
    // trusted to have seen the last frame.
    const auto screen_when = [](const std::function<bool(const ScreenShot&)>& ready) {
        ScreenShot last = capture_screen();
        const auto latest = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < latest) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ScreenShot next = capture_screen();
            const bool still = next.pixels == last.pixels;
            last = std::move(next);
            if (still && ready(last)) break;
        }
        return last;
    };

    ASSERT_NO_FATAL_FAILURE(restart_with_microphone());
    ASSERT_TRUE(shows("[data-login-card] #email")) << page_text();
    ASSERT_TRUE(program->type("#email", email).is_null());
    ASSERT_TRUE(program->type("#password", password).is_null());
    ASSERT_TRUE(press("[data-submit]"));
    ASSERT_TRUE(wait("document.querySelector('[data-content]')?.dataset.content === 'profile'"))
        << page_text();
    // The settings window out of the way, so that nothing but the panel
    // changes on the screen.
    program->driver().call("POST", "/session/" + program->driver().session() + "/window/minimize",
                           json::object());
    settle();
    const ScreenShot bare = screen_when([](const ScreenShot&) { return true; });
    ASSERT_GT(bare.width, 0);

    ASSERT_EQ(program->invoke("show_recorder_panel").value("ok", false), true);
    use("main");
    ASSERT_TRUE(wait("document.documentElement.dataset.started === 'true'"));
    ASSERT_TRUE(shows(".floating-panel.appeared[data-panel-state=idle] [data-status]"));
    // A long error message takes the panel to its widest.
    emit("recording-state-changed",
         {{"state", "error"},
          {"message",
           "The recording could not start because no input device is available right now"}});
    ASSERT_TRUE(shows(".status-text.error"));
    settle();
    ASSERT_TRUE(wait(still));
    const json wide = panel_rect();
    const int wide_width = wide[2].get<int>() - wide[0].get<int>();
    // Drawn at its widest: the panel's colour spans (nearly) the page's box.
    const ScreenShot before = screen_when([&](const ScreenShot& shot) {
        const ScreenBox box = find_colour(shot, panel_colour);
        return box.right - box.left + 1 >= wide_width - 8;
    });
    save_screen(before, std::filesystem::path(ORVANE_UI_TEST_OUTPUT) /
                            ("screen-" + GetParam() + "-panel-wide.ppm"));
    const ScreenBox wide_box = find_colour(before, panel_colour);
    ASSERT_GE(wide_box.right, wide_box.left) << "the panel is not on the screen";
    const int dx = wide_box.left - wide[0].get<int>();
    const int dy = wide_box.top - wide[1].get<int>();

    emit("recording-state-changed", {{"state", "idle"}});
    ASSERT_TRUE(gone(".status-text.error"));
    settle();
    ASSERT_TRUE(wait(still));
    const json narrow = panel_rect();
    ASSERT_LT(narrow[2].get<int>() - narrow[0].get<int>(), wide[2].get<int>() - wide[0].get<int>())
        << "the idle panel is expected narrower: " << wide.dump() << " " << narrow.dump();
    const ScreenBox narrow_box{narrow[0].get<int>() + dx - 2, narrow[1].get<int>() + dy - 2,
                               narrow[2].get<int>() + dx + 2, narrow[3].get<int>() + dy + 2};
    // What lay under the wide panel and is outside the narrow one is the
    // screen as it was before the panel showed (through the window's clear
    // pixels, which a compositor blends).
    const auto traces_in = [&](const ScreenShot& after) {
        int traces = 0;
        for (int y = wide_box.top; y <= wide_box.bottom; ++y)
            for (int x = wide_box.left; x <= wide_box.right; ++x) {
                const bool inside = x >= narrow_box.left && x <= narrow_box.right &&
                                    y >= narrow_box.top && y <= narrow_box.bottom;
                if (!inside && after.at(x, y) != bare.at(x, y)) ++traces;
            }
        return traces;
    };
    // A trace of the wide panel stays for good; the wait only lets a late
    // frame come.
    const ScreenShot after =
        screen_when([&](const ScreenShot& shot) { return traces_in(shot) == 0; });
    save_screen(after, std::filesystem::path(ORVANE_UI_TEST_OUTPUT) /
                           ("screen-" + GetParam() + "-panel-narrow.ppm"));

    const int traces = traces_in(after);
    EXPECT_EQ(traces, 0) << "pixels of the wide panel left beside the narrow one; wide "
                         << wide.dump() << " narrow " << narrow.dump() << " on screen at " << dx
                         << "," << dy;
    // The fresh pictures that clear those pixels leave the window its size.
    EXPECT_EQ(program->execute("return [innerWidth, innerHeight];"), json::array({360, 140}));
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutTest, ::testing::Values("zh", "en", "ja"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace orvane::testing
