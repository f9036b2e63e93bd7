// The pages of the real program, driven as a user drives them: WebDriver
// clicks and typing in the settings window, XTest keys for the global
// shortcut, the test microphone for the recording, and the fake service
// (REST, vocabulary sync and speech) behind it. Every test starts the
// program once, on a data folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "settings/settings_storage.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/fake_vocabulary_sync.hpp"
#include "support/program_logs.hpp"
#include "support/program_session.hpp"
#include "support/run_command.hpp"
#include "support/sync_await.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/xtest_keyboard.hpp"

namespace orvane::testing::pages {

using namespace std::chrono_literals;

// What the fake service answers a recording with; no blank in it, so the
// typed result presses no button of a page that happens to have the focus.
inline constexpr const char* dictated_text = "你好，世界。";

// Checks `pred` every 50 ms until it holds or `limit` passes: for what is
// read from files or other programs.
template <class P>
bool poll(P&& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

using orvane::testing::run_command;

// XTest keys, and a probe of who holds a global grab.
struct Keyboard : orvane::testing::XTestKeyboard {
    // Whether another client holds the global grab of `sym` with exactly
    // `modifiers`: a second grab of it is refused with BadAccess.
    bool grabbed_elsewhere(KeySym sym, unsigned int modifiers) {
        static bool refused = false;
        refused = false;
        XSync(display, False);
        auto* previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
            if (e->error_code == BadAccess) refused = true;
            return 0;
        });
        const KeyCode code = XKeysymToKeycode(display, sym);
        const Window root = DefaultRootWindow(display);
        XGrabKey(display, code, modifiers, root, False, GrabModeAsync, GrabModeAsync);
        XSync(display, False);
        if (!refused) XUngrabKey(display, code, modifiers, root);
        XSync(display, False);
        XSetErrorHandler(previous);
        return refused;
    }
};

class PagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
            << "no test microphone (the suite wrapper starts one)";
        ASSERT_NE(keyboard.display, nullptr);
        for (const char* sub : {"run", "data"}) std::filesystem::create_directory(dir / sub);
        std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
        // The program inherits these through WebKitWebDriver: its data folder,
        // its single-instance socket, and the log lines of the shortcut
        // registration.
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("ORVANE_LOG", "warn,orvane::bootstrap::shortcuts=info", 1);

        rest.add_account({email, password, "user-7", std::string("Ann"), "pro"});
        FakeServiceOptions options;
        options.transcript = "你好世界";
        options.ai_deltas = {"你好，", "世界。"};
        options.ai_result = dictated_text;
        service = std::make_unique<FakeService>(options);
        service->set_http_handler(vocabulary_sync.handler(rest.handler()));
        service->set_token_validator(
            [r = &rest](std::string_view token) { return r->accepts_access_token(token); });
        auto settings = settings::SettingsStorage::load(data_dir());
        ASSERT_TRUE(settings->set_server_url(service->base_url()).ok());
    }

    // From now on, every toast the current window shows is kept in
    // window.__toasts after it fades.
    void record_toasts() {
        program->execute(R"JS(
          window.__toasts = [];
          new MutationObserver((changes) => {
            for (const change of changes)
              for (const node of change.addedNodes)
                if (node.nodeType === 1 && node.matches('[data-type]'))
                  window.__toasts.push({ type: node.dataset.type, text: node.innerText });
          }).observe(document.body, { childList: true, subtree: true });
        )JS");
    }

    void TearDown() override { program.reset(); }

    // Starts the program; what the test wants on disk must be there by now.
    void start_program() {
        ProgramSessionOptions options;
        options.binary = ORVANE_BINARY;
        options.log_file = dir / "webdriver.log";
        options.launcher_dir = dir.path();
        program = std::make_unique<ProgramSession>(std::move(options));
        ASSERT_TRUE(program->ready()) << program->failure();
        program->use_window("settings");
        // Every toast the settings window shows, kept after it fades.
        record_toasts();
        ASSERT_TRUE(program->wait_for("return !!document.querySelector('[data-gate]');"))
            << page_text();
        // The start-up permission check asks the web view for the microphone
        // too; here that is refused (the test microphone is a monitor
        // source), so the check shows its guide whenever it runs.
        probe_fails = program->execute_async(R"JS(
          const done = arguments[arguments.length - 1];
          navigator.mediaDevices.getUserMedia({ audio: true }).then(
            (stream) => { stream.getTracks().forEach((t) => t.stop()); done(false); },
            () => done(true));
        )JS") == true;
    }

    // Waits for the login form, passing the permission guide where it shows
    // (it may come back once the start-up check has run again).
    ::testing::AssertionResult reach_login_page() {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            const auto seen = program->execute(R"JS(
              if (document.querySelector('[data-login-card] #email')) return 'login';
              if (document.querySelector('[data-continue]')) return 'guide';
              return '';
            )JS");
            if (seen == "login") return ::testing::AssertionSuccess();
            if (seen == "guide") click("[data-continue]");
            std::this_thread::sleep_for(50ms);
        }
        return ::testing::AssertionFailure() << "no login page: " << page_text() << "\n"
                                             << log_text();
    }

    // Signs in on the login page as a user does, and waits for the page the
    // program opens then (the profile) and for its link to the speech service.
    void sign_in() {
        ASSERT_TRUE(reach_login_page());
        ASSERT_TRUE(type("#email", email));
        ASSERT_TRUE(type("#password", password));
        ASSERT_TRUE(click("[data-submit]"));
        ASSERT_TRUE(program->wait_for(
            "return document.querySelector('[data-content]')?.dataset.content === 'profile';"))
            << page_text();
        ASSERT_TRUE(service->wait_until(
            [](const FakeServiceStats& s) { return s.sessions_open == 1; }, 15s));
    }

    std::filesystem::path data_dir() const { return dir / "data" / "orvane"; }

    // A file of the data folder; null when it is missing or not JSON.
    nlohmann::json read_json(const std::string& name) const {
        auto parsed = nlohmann::json::parse(read_file(data_dir() / name), nullptr, false);
        return parsed.is_discarded() ? nlohmann::json() : parsed;
    }
    nlohmann::json setting(const std::string& key) const {
        const auto settings = read_json("settings.json");
        return settings.is_object() ? settings.value(key, nlohmann::json()) : nlohmann::json();
    }

    std::string log_text() const { return read_program_logs(data_dir()); }

    std::string page_text() { return program->execute("return document.body.innerText;").dump(); }

    // A user's click on the first element matching `css`: WebDriver scrolls
    // it into view, refuses it when something covers it, and clicks it.
    // Toasts stack up at the bottom right: the element is first brought to
    // the middle of the window, where a user would have it before clicking.
    // Something that still covers it (a toast on its way out, a closing
    // popup) is waited out for a few seconds, as a user would.
    ::testing::AssertionResult click(const std::string& css) {
        nlohmann::json result;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            program->execute(
                "document.querySelector(arguments[0])?.scrollIntoView({block: 'center'});",
                nlohmann::json::array({css}));
            result = program->click(css);
            if (result.is_null()) return ::testing::AssertionSuccess();
            const bool covered =
                result.is_object() && result.value("error", "") == "element click intercepted";
            if (!covered || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return ::testing::AssertionFailure() << css << ": " << result.dump() << "\n" << page_text();
    }
    ::testing::AssertionResult type(const std::string& css, const std::string& text) {
        const auto result = program->type(css, text);
        if (result.is_null()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << css << ": " << result.dump();
    }
    bool navigate(const std::string& page) {
        return click("[data-nav=\"" + page + "\"]") &&
               program->wait_for(
                   "return document.querySelector('[data-content]')?.dataset.content"
                   " === '" +
                   page + "';");
    }

    // Shows `page` of the shell after the start-up permission check ran
    // again (a reload, a new shortcut). Where the web view's microphone probe
    // fails, that check brings its guide back, which the user passes.
    ::testing::AssertionResult return_to(const std::string& page) {
        if (probe_fails) {
            if (!program->wait_for("return !!document.querySelector('[data-continue]');"))
                return ::testing::AssertionFailure() << "no permission guide: " << page_text();
            if (auto clicked = click("[data-continue]"); !clicked) return clicked;
        }
        if (!program->wait_for("return !!document.querySelector('[data-sidebar]');"))
            return ::testing::AssertionFailure() << page_text();
        if (!navigate(page)) return ::testing::AssertionFailure() << page_text();
        return ::testing::AssertionSuccess();
    }

    // Whether the floating panel is on screen, as the window manager sees it.
    bool panel_shown() { return !windows_named({"^Orvane$"}).empty(); }

    std::size_t recordings_started() const {
        std::size_t n = 0;
        for (const auto& text : service->stats().texts)
            if (text.find("\"start_recording\"") != std::string::npos) ++n;
        return n;
    }

    // Holds `keys` until the service has had half a second of audio of a new
    // recording, then lets go and waits for the service's answer to be sent.
    ::testing::AssertionResult dictate(std::initializer_list<KeySym> keys) {
        const std::size_t before = recordings_started();
        const std::size_t stops = service->stats().stops_answered;
        const std::size_t frames = service->stats().binary_messages;
        keyboard.press(keys);
        const bool recorded = poll(
            [&] {
                return recordings_started() > before &&
                       service->stats().binary_messages >= frames + 25;
            },
            20s);
        keyboard.release(keys);
        if (!recorded) return ::testing::AssertionFailure() << "no recording reached the service";
        if (!service->wait_until(
                [&](const FakeServiceStats& s) { return s.stops_answered > stops; }, 20s))
            return ::testing::AssertionFailure() << "the recording was never stopped";
        return ::testing::AssertionSuccess();
    }

    TempDir dir;
    const std::string email = "ann@example.com";
    const std::string password = "secret-pass-7";
    FakeRest rest;
    FakeVocabularySync vocabulary_sync;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<ProgramSession> program;
    Keyboard keyboard;
    bool probe_fails = false;
};

}  // namespace orvane::testing::pages
