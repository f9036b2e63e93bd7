// The real program under WebDriver: both windows, the bridge's answers, the
// page policy and the event order, seen from the pages themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "support/program_session.hpp"
#include "x11_probe.hpp"

namespace orvane::testing {
namespace {

// A file that cannot be opened reads as an empty string, for which count_of finds nothing; no
// error is raised here.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The needle must not be empty, since an empty one matches at every position.
std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// All tests of this suite share one running program, so what one test leaves behind (the selected
// window, local storage, the log) is there for the next. Tests therefore select their own window
// before running page scripts, and the log checks depend on the order in which the tests are
// declared.
class ProgramWebview : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const char* dir = std::getenv("ORVANE_DESKTOP_DIR");
        const std::filesystem::path base = dir ? dir : std::filesystem::temp_directory_path();
        ProgramSessionOptions options;
        options.binary = ORVANE_BINARY;
        options.log_file = base / "webdriver.log";
        program = new ProgramSession(std::move(options));
        // Borrowed from the session: it is valid only while program lives, which is why teardown
        // clears both pointers and deletes only one.
        driver = &program->driver();
    }
    static void TearDownTestSuite() {
        delete program;
        program = nullptr;
        driver = nullptr;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test body, so a session that did not
    // start fails each test with its own message before any page is touched.
    void SetUp() override { ASSERT_TRUE(program->ready()) << program->failure(); }

    static void use_window(const std::string& label) { program->use_window(label); }
    // {ok, value} or {ok:false, error, plain} (plain: the rejection was a
    // string, not an Error object).
    static nlohmann::json invoke(const std::string& command,
                                 const nlohmann::json& args = nlohmann::json::object()) {
        return program->invoke(command, args);
    }

    static inline ProgramSession* program = nullptr;
    static inline WebDriver* driver = nullptr;
};

TEST_F(ProgramWebview, BothWindowsExistAndTheSettingsWindowIsShownWithItsSize) {
    X11Probe x;
    ASSERT_TRUE(x.open());
    std::optional<Window> settings;
    // Polls for up to 600 x 50 ms, about 30 seconds, because the window appears some time after
    // the program starts; the loop ends at the first match.
    for (int i = 0; i < 600 && !settings; ++i) {
        settings = x.client_titled("Orvane 设置");
        if (!settings) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(settings.has_value());
    EXPECT_TRUE(x.viewable(*settings));
    EXPECT_EQ(x.size(*settings), std::make_pair(960, 700));
    EXPECT_EQ(x.min_size(*settings), std::make_pair(960, 700));
    // A window without the hint counts as accepting input, so only an explicit refusal fails here.
    EXPECT_EQ(x.accepts_input(*settings).value_or(true), true);
    // The panel exists (the session lists it) but is hidden: not managed, not on screen.
    EXPECT_FALSE(x.client_titled("Orvane").has_value());
    // Hidden does not mean unloaded: the panel's page must still run scripts and carry the bridge
    // object.
    use_window("main");
    EXPECT_EQ(driver->execute("return window.__ORVANE_IPC__.platform;"), "linux");
}

TEST_F(ProgramWebview, CommandsAnswerFromBothWindows) {
    struct Case {
        const char* command;
        bool ok;
        nlohmann::json answer;
    };
    // Successful commands are compared by value, refused ones by their exact error text. The
    // refusals differ on purpose: a known plugin's command that is not allowed, an unknown plugin,
    // a missing argument and an unknown plain command each have their own wording.
    const Case cases[] = {
        {"plugin:app|version", true, "0.1.1"},
        {"plugin:app|name", true, "Orvane"},
        {"plugin:app|identifier", true, "com.orvane.desktop"},
        {"plugin:window|start_dragging", true, nullptr},
        {"plugin:os|locale", false, "Command plugin:os|locale not allowed by ACL"},
        {"plugin:window|set_size", false, "Command plugin:window|set_size not allowed by ACL"},
        {"plugin:shell|open", false, "plugin shell not found"},
        {"plugin:dialog|ask", false, "plugin dialog not found"},
        {"plugin:event|unlisten", false, "command unlisten missing required key event"},
        {"Login", false, "Command Login not found"},
    };
    for (const char* label : {"main", "settings"}) {
        use_window(label);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(label) + " " + c.command);
            const auto answer = invoke(c.command);
            ASSERT_TRUE(answer.is_object()) << answer.dump();
            // The default is the opposite of what is expected, so an answer without "ok" fails in
            // either case: with c.ok true, a missing key reads as false.
            EXPECT_EQ(answer.value("ok", !c.ok), c.ok) << answer.dump();
            if (c.ok) {
                EXPECT_EQ(answer["value"], c.answer);
            } else {
                EXPECT_EQ(answer["error"], c.answer);
                EXPECT_EQ(answer["plain"], true);
            }
        }
    }
}

TEST_F(ProgramWebview, ProgramCommandsAnswerWithTheirValuesAndArgumentTexts) {
    struct Case {
        const char* command;
        nlohmann::json args;
        bool ok;
        nlohmann::json answer;
    };
    // The zero metrics and the empty list need a profile without any dictation history. Every
    // setter in the table is refused, so the first window's pass changes nothing that the second
    // one reads. The 7680.5 case lies just half a unit beyond the upper limit.
    const Case cases[] = {
        {"get_history_metrics",
         nlohmann::json::object(),
         true,
         {{"average_characters_per_minute", 0},
          {"saved_seconds", 0},
          {"total_characters", 0},
          {"total_dictation_seconds", 0}}},
        {"get_history", {{"limit", 5}}, true, nlohmann::json::array()},
        {"set_asr_language", nlohmann::json::object(), false,
         "invalid args `language` for command `set_asr_language`: command set_asr_language "
         "missing required key language"},
        {"set_auto_punctuation",
         {{"enabled", "yes"}},
         false,
         "invalid args `enabled` for command `set_auto_punctuation`: invalid type: string "
         "\"yes\", expected a boolean"},
        {"get_history",
         {{"limit", -1}},
         false,
         "invalid args `limit` for command `get_history`: invalid value: integer `-1`, "
         "expected u64"},
        {"set_recorder_panel_top_left",
         {{"x", 7680.5}, {"y", 0}},
         false,
         "坐标超出有效范围 (-7680, 7680)"},
    };
    for (const char* label : {"main", "settings"}) {
        use_window(label);
        const auto settings = invoke("get_settings");
        ASSERT_EQ(settings.value("ok", false), true) << settings.dump();
        EXPECT_EQ(settings["value"]["shortcut"], "Control+Space") << settings.dump();
        EXPECT_EQ(settings["value"]["audio_encoding"], "opus");
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(label) + " " + c.command + " " + c.args.dump());
            const auto answer = invoke(c.command, c.args);
            ASSERT_TRUE(answer.is_object()) << answer.dump();
            EXPECT_EQ(answer.value("ok", !c.ok), c.ok) << answer.dump();
            // One comparison serves both outcomes: the key is "value" for an accepted command and
            // "error" for a refused one.
            EXPECT_EQ(answer[c.ok ? "value" : "error"], c.answer) << answer.dump();
        }
    }
}

TEST_F(ProgramWebview, PrePaintScriptRunsAndAnInjectedInlineScriptDoesNot) {
    use_window("settings");
    // No policy report so far: every script and style of the page was admitted.
    EXPECT_EQ(count_of(read_text(driver->log_file()), "Content Security Policy"), 0u)
        << read_text(driver->log_file());

    // The stored theme takes effect through the reload: the class can only be there if a script of
    // the new page read the storage.
    driver->execute("localStorage.setItem('orvane-theme', 'dark');");
    ASSERT_TRUE(program->reload());
    EXPECT_EQ(driver->execute("return document.documentElement.classList.contains('dark');"), true);
    // Storage outlives the reload and is shared with the later tests, so the theme is put back to
    // unset.
    driver->execute("localStorage.removeItem('orvane-theme');");

    // The listener is added before the script element, so the report cannot be missed; it also
    // notes whether the script had run by then.
    const auto blocked = driver->execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      document.addEventListener('securitypolicyviolation',
        (e) => done({ directive: e.effectiveDirective, ran: window.__injected === 1 }), { once: true });
      const s = document.createElement('script');
      s.textContent = 'window.__injected = 1;';
      document.head.appendChild(s);
    )JS");
    ASSERT_TRUE(blocked.is_object()) << blocked.dump();
    EXPECT_EQ(blocked["directive"], "script-src-elem");
    EXPECT_EQ(blocked["ran"], false);
    // Asked again in a separate call, which would also catch a script that ran after the report.
    EXPECT_EQ(driver->execute("return window.__injected === undefined;"), true);
}

TEST_F(ProgramWebview, ABurstOfEventsArrivesInOrderAndAReloadLeavesOneHandler) {
    use_window("settings");
    constexpr int burst = 200;
    // Emitting starts only once listen has resolved, so no event precedes its handler. The invokes
    // are not awaited one by one, which puts many in flight together.
    const auto order = driver->execute_async(R"JS(
      const [count, done] = arguments;
      const seen = [];
      window.__ORVANE_IPC__.listen('burst-test', (e) => {
        seen.push(e.payload);
        if (seen.length === count) done(seen);
      }).then(() => {
        for (let i = 0; i < count; i++) window.__ORVANE_IPC__.invoke('plugin:event|emit', { event: 'burst-test', payload: i });
      });
    )JS",
                                             nlohmann::json::array({burst}));
    ASSERT_TRUE(order.is_array()) << order.dump();
    ASSERT_EQ(order.size(), static_cast<std::size_t>(burst));
    // Comparing each position also exposes duplicates: if 5 came twice, order[6] would be 5
    // instead of 6.
    for (int i = 0; i < burst; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);

    // Subscribe, reload, subscribe again: one event must reach one handler once.
    driver->execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      window.__ORVANE_IPC__.listen('reload-test', () => {}).then(() => done(true));
    )JS");
    ASSERT_TRUE(program->reload());
    // The 200 ms wait after the last emit gives a second, late delivery time to be counted.
    const auto calls = driver->execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      let calls = 0;
      window.__ORVANE_IPC__.listen('reload-test', () => { calls++; }).then(async () => {
        await window.__ORVANE_IPC__.invoke('plugin:event|emit', { event: 'reload-test', payload: null });
        await window.__ORVANE_IPC__.invoke('plugin:event|emit', { event: 'reload-done', payload: null });
        setTimeout(() => done(calls), 200);
      });
    )JS");
    // Zero would mean the new subscription was lost, two that the event was delivered twice.
    EXPECT_EQ(calls, 1);
}

TEST_F(ProgramWebview, AssetUrlsOutsideTheScopeAreRefused) {
    use_window("settings");
    const auto result = driver->execute_async(R"JS(
      const done = arguments[arguments.length - 1];
      const img = new Image();
      img.onload = () => done('loaded');
      img.onerror = () => done('refused');
      img.src = window.__ORVANE_IPC__.convertFileSrc('/etc/hostname');
    )JS");
    EXPECT_EQ(result, "refused");
    // The path is encoded as a single component: slashes become %2F and the space %20.
    EXPECT_EQ(driver->execute("return window.__ORVANE_IPC__.convertFileSrc('/a b/c.png');"),
              "asset://localhost/%2Fa%20b%2Fc.png");
}

TEST_F(ProgramWebview, NoPolicyViolationButTheInjectedOne) {
    // The program writes the pages' console to its output: the one report is
    // the script injected above; the real page and its reload caused none.
    const std::string log = read_text(driver->log_file());
    // Counts over the whole session, so the injecting test must have run earlier in the same
    // process; run alone, this test would find 0.
    EXPECT_EQ(count_of(log, "Content Security Policy"), 1u) << log;
}

}  // namespace
}  // namespace orvane::testing
