/*
 * Drives the power mode watcher against real storages in a temporary directory and a headless app
 * that records events. Most tests poll by hand through the fixture: a poll asks the probe for the
 * window, looks for a matching mode, then starts, switches or ends a session, which shows up in
 * the settings, the event list and the log. One watcher state carries over from poll to poll, so
 * the order of polls within a test matters. The matching rules are then tested alone, and last the
 * timed task, first on a runtime and then on a bare io_context.
 */
#include "power_mode_watcher/watcher.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "active_window/active_window.hpp"
#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"
#include "platform/headless/app_headless.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "power_mode_watcher/matching.hpp"
#include "settings/settings_storage.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace orvane;
using active_window::ActiveWindowInfo;
using orvane::power_mode::PowerModeConfig;
using orvane::testing::read_file;
using orvane::testing::TempDir;
using orvane::testing::write_file;
namespace w = orvane::power_mode_watcher;

// The title is fixed, so two windows built here differ only in bundle and url.
ActiveWindowInfo window(std::optional<std::string> bundle,
                        std::optional<std::string> url = std::nullopt) {
    return ActiveWindowInfo{std::move(bundle), std::string("Some app"), std::move(url)};
}

class Watcher : public ::testing::Test {
  protected:
    // The language and microphone are set to chosen values before the file is read, so a later
    // byte comparison with `user_settings` shows that these very values came back.
    Watcher() {
        handles.app = app;
        handles.power_modes = power_mode::PowerModeStorage::load(dir.path());
        handles.settings = settings::SettingsStorage::load(dir.path());
        (void)handles.settings->set_asr_language("ja");
        handles.settings->set_input_device(std::string("Desk mic"));
        user_settings = read_file(dir / "settings.json");
    }

    // Creation takes only a name, an icon and one optional value, so the rules and overrides go in
    // through a second step, `update`. Modes keep the order of these calls. The icon is "e" plus
    // the name, which is why mode A is logged as "A (eA)".
    PowerModeConfig add(const std::string& name, std::vector<std::string> bundles,
                        std::vector<std::string> urls,
                        power_mode::PowerModeSettings overrides = {}) {
        auto c = handles.power_modes->create(name, "e" + name, std::nullopt).value();
        for (auto& b : bundles) c.app_configs.push_back({"a", b, b});
        for (auto& u : urls) c.url_configs.push_back({"u", u});
        c.settings = std::move(overrides);
        return handles.power_modes->update(c).value();
    }
    // The probe counts its own calls, so `probes` tells whether a poll got as far as asking for
    // the window.
    void poll(ActiveWindowInfo info) {
        w::poll_once(handles, state, [&] {
            ++probes;
            return info;
        });
    }
    std::vector<std::string> events() const { return app->events_named("power-mode-changed"); }
    std::optional<std::string> running() const {
        auto s = handles.power_modes->current_session();
        return s ? std::optional(s->config_id) : std::nullopt;
    }
    static power_mode::PowerModeSettings language(std::string lang) {
        power_mode::PowerModeSettings s;
        s.asr_language = std::move(lang);
        return s;
    }

    TempDir dir;
    std::shared_ptr<platform::headless::HeadlessApp> app =
        std::make_shared<platform::headless::HeadlessApp>();
    w::WatcherHandles handles;
    // Lives as long as the fixture, so a poll can recognise the window that the previous one saw.
    w::WatcherState state;
    std::string user_settings;
    int probes = 0;
};

TEST_F(Watcher, NoEnabledModeEndsThePollBeforeTheProbe) {
    poll(window("com.x"));
    EXPECT_EQ(probes, 0);
    auto a = add("A", {"com.x"}, {});
    // The same window as in the first poll, yet it is applied now: a poll that ends before the
    // probe must not remember any window as seen.
    poll(window("com.x"));
    EXPECT_EQ(running(), a.id);
    // Disabled while active: the session and its overrides stay.
    ASSERT_TRUE(handles.power_modes->toggle_enabled(a.id).ok());
    // With its only mode disabled the storage has nothing enabled, so this poll stops early again.
    // The count stays at 1 and the switch to com.other goes unnoticed, which leaves the session
    // alone.
    poll(window("com.other"));
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(running(), a.id);
    EXPECT_EQ(events(), std::vector<std::string>{"\"" + a.id + "\""});
}

TEST_F(Watcher, AProbeThatReportsNothingAppliesNotEvenTheDefault) {
    auto d = add("D", {}, {});
    ASSERT_TRUE(handles.power_modes->set_default(d.id).ok());
    // All three polls reach the probe, but an empty bundle and url are no change from the fresh
    // state, so matching, and with it the default, is never acted on.
    for (int i = 0; i < 3; ++i) poll(ActiveWindowInfo{});
    EXPECT_EQ(probes, 3);
    EXPECT_FALSE(running().has_value());
    EXPECT_TRUE(events().empty());
    // Any change of the pair, matched by nothing else, brings the default in.
    poll(window("com.unknown"));
    EXPECT_EQ(running(), d.id);
}

TEST_F(Watcher, SiteThenAppSwitchRestoresFirstAndEmitsNoNullBetween) {
    // B is stored first, matches the same bundle and becomes the default, so A can win the first
    // poll only because its rule is a site rule.
    auto app_mode = add("B", {"com.editor"}, {}, language("en"));
    auto site_mode = add("A", {}, {"https://WWW.Docs.Example/"}, language("ko"));
    ASSERT_TRUE(handles.power_modes->set_default(app_mode.id).ok());

    core::logging::CaptureLog capture;
    // A site rule beats an application rule of an earlier mode.
    poll(window("com.editor", "http://docs.example/page?q=1"));
    EXPECT_EQ(running(), site_mode.id);
    EXPECT_EQ(handles.settings->get().asr_language, "ko");
    EXPECT_TRUE(capture.contains(spdlog::level::info, "Applied power mode: A (eA)"));

    poll(window("com.editor", "http://docs.example/page?q=1"));  // same pair: nothing
    // Only the title differs. It is not part of the compared pair, so no second event follows.
    poll(ActiveWindowInfo{std::string("com.editor"), std::string("Renamed"),
                          std::string("http://docs.example/page?q=1")});
    EXPECT_EQ(events().size(), 1u);

    // Losing the url changes the pair while the bundle stays. The site rule no longer applies and
    // B's application rule takes over.
    poll(window("com.editor"));
    EXPECT_EQ(running(), app_mode.id);
    EXPECT_EQ(handles.settings->get().asr_language, "en");
    // B's snapshot is the user's own settings, not A's values.
    EXPECT_EQ(handles.power_modes->current_session()->original_settings.asr_language, "ja");
    // Going from A straight to B sends one event per mode. Payloads are JSON text, hence the
    // quotes around each id; a null between them would make the list three long.
    EXPECT_EQ(events(),
              (std::vector<std::string>{"\"" + site_mode.id + "\"", "\"" + app_mode.id + "\""}));

    // B is still the default and would otherwise stay in force for an unmatched window.
    handles.power_modes->clear_default();
    poll(window("com.elsewhere"));
    EXPECT_FALSE(running().has_value());
    EXPECT_EQ(events().back(), "null");
    EXPECT_EQ(read_file(dir / "settings.json"), user_settings);
    EXPECT_TRUE(capture.contains(spdlog::level::info,
                                 "Restored original settings after power mode session"));
    EXPECT_TRUE(
        capture.contains(spdlog::level::debug,
                         "Active window changed: bundle_id=Some(\"com.elsewhere\"), url=None"));

    // A page address is outside text: its control characters cannot start a
    // line of their own in the log.
    poll(window("com.elsewhere", "http://x.example/a\nINFO forged\x1b[2J\"q\""));
    EXPECT_TRUE(capture.contains(
        spdlog::level::debug,
        R"(Active window changed: bundle_id=Some("com.elsewhere"), url=Some("http://x.example/a\nINFO forged\u{1b}[2J\"q\""))"));
}

TEST_F(Watcher, AFailedApplyKeepsTheUserSettingsAndSendsNoEvent) {
    power_mode::PowerModeSettings broken;
    broken.asr_language = "en";
    broken.input_device = "Headset";
    broken.recording_mode = "push";  // refused after the language was written
    add("Broken", {"com.x"}, {}, broken);
    core::logging::CaptureLog capture;
    poll(window("com.x"));
    EXPECT_TRUE(capture.contains(spdlog::level::warn,
                                 "Failed to apply power mode settings: 不支持的录音模式: push"));
    EXPECT_FALSE(running().has_value());
    EXPECT_TRUE(events().empty());
    // The language had already been changed when the mode was refused, so equal bytes here mean
    // that the partial write was undone.
    EXPECT_EQ(read_file(dir / "settings.json"), user_settings);
    EXPECT_FALSE(std::filesystem::exists(dir / "power_mode_session.json"));
}

TEST_F(Watcher, TheRunningModeIsNotAppliedTwice) {
    auto a = add("A", {"com.x", "com.y"}, {}, language("en"));
    poll(window("com.x"));
    const auto started = handles.power_modes->current_session();
    // A different window that the same mode matches. Comparing whole sessions, not just ids, shows
    // that it was not restarted with a fresh snapshot.
    poll(window("com.y"));
    EXPECT_EQ(handles.power_modes->current_session(), started);
    EXPECT_EQ(events().size(), 1u);
    // Here an empty pair does count as a change, because com.y was seen before it. It ends the
    // session and sends null.
    poll(window(std::nullopt));  // no match, no default
    EXPECT_EQ(events(), (std::vector<std::string>{"\"" + a.id + "\"", "null"}));
}

TEST(WatcherMatching, UrlRulesTable) {
    const std::string pattern = "HTTPS://www.Example.COM/";
    EXPECT_EQ(w::normalize_url_for_match(pattern), "example.com");
    struct Case {
        const char* url;
        bool matches;
    };
    // The normalized pattern must be followed by the end, a slash or a question mark.
    // "example.community" begins with "example.com" but goes on with "m", and
    // "example.com.evil.org" goes on with a dot, so both fail.
    const Case cases[] = {
        {"example.com", true},
        {"http://example.com/path", true},
        {"https://www.example.com?q=1", true},
        {"example.com.evil.org", false},
        {"myexample.com", false},
        {"example.community", false},
    };
    for (const auto& c : cases) EXPECT_EQ(w::url_matches(c.url, pattern), c.matches) << c.url;
    // A pattern that is only a scheme normalizes to empty text. The same boundary rule then
    // accepts an address with nothing left or one starting with a slash or question mark, but not
    // "a".
    EXPECT_TRUE(w::url_matches("https://", "https://"));
    EXPECT_TRUE(w::url_matches("/path", "https://"));
    EXPECT_TRUE(w::url_matches("?q", "http://"));
    EXPECT_FALSE(w::url_matches("a", "https://"));
}

TEST(WatcherMatching, FirstInStoredOrderAndDisabledSkipped) {
    // The two flags near the end are enabled and default, in that order. `off` is a disabled
    // default with an application rule.
    PowerModeConfig a{"a", "A", "e", {}, {}, {{"1", "site.org"}}, {}, true, true, 0, 0};
    PowerModeConfig b{"b", "B", "e", {}, {}, {{"1", "site.org/x"}}, {}, true, false, 0, 0};
    PowerModeConfig off{"c", "C", "e", {}, {{"1", "com.c", "C"}}, {}, {}, false, true, 0, 0};
    // Both site rules fit this address, so the list order decides; the longer pattern has no
    // priority.
    EXPECT_EQ(w::match_power_mode({b, a}, std::nullopt, std::string("site.org/x"))->id, "b");
    EXPECT_EQ(w::match_power_mode({a, b}, std::nullopt, std::string("site.org/x"))->id, "a");
    // `off` would win by its rule and again as the default, but being disabled it is passed over
    // for both, and `b` is no default.
    EXPECT_EQ(w::match_power_mode({off, b}, std::string("com.c"), std::nullopt), std::nullopt);
    EXPECT_EQ(w::match_power_mode({off, a}, std::string("com.c"), std::nullopt)->id,
              "a");  // default
    EXPECT_EQ(w::match_power_mode({}, std::nullopt, std::nullopt), std::nullopt);
}

TEST(WatcherTask, PollsOnItsIntervalAndStartsOnce) {
    TempDir dir;
    auto app = std::make_shared<platform::headless::HeadlessApp>();
    w::WatcherHandles handles{app,
                              power_mode::PowerModeStorage::load(dir.path()),
                              settings::SettingsStorage::load(dir.path()),
                              {}};
    auto mode = handles.power_modes->create("A", "a", std::nullopt).value();
    mode.app_configs = {{"1", "com.x", "X"}};
    ASSERT_TRUE(handles.power_modes->update(mode).ok());
    // Both start calls share this flag, which is how the second one learns that a watcher exists.
    auto running = std::make_shared<std::atomic<bool>>(false);
    core::logging::CaptureLog capture;
    {
        // The inner scope destroys the runtime before the final checks, and that is what stops the
        // watcher.
        core::runtime::Runtime runtime(1);
        w::start_power_mode_watcher(runtime.executor(), handles, running,
                                    std::chrono::milliseconds(5), [] {
                                        return ActiveWindowInfo{std::string("com.x"), {}, {}};
                                    });
        w::start_power_mode_watcher(runtime.executor(), handles, running,
                                    std::chrono::milliseconds(5),
                                    [] { return ActiveWindowInfo{}; });
        // Checked without waiting, so the refusal has to happen inside the second call and not
        // later on the runtime's thread.
        EXPECT_TRUE(capture.contains(spdlog::level::debug, "Power mode watcher already running"));
        ASSERT_TRUE(app->wait_for_events_named("power-mode-changed", 1, std::chrono::seconds(5)));
        EXPECT_TRUE(running->load());
    }
    EXPECT_FALSE(running->load());
    EXPECT_TRUE(capture.contains(spdlog::level::info, "Power mode watcher stopped"));
    EXPECT_EQ(capture.count(spdlog::level::info, "Starting power mode watcher"), 1u);
}

}  // namespace

namespace {

// Handlers a bare io_context runs in `window` for a watcher started on it
// with a 1 ms interval and `probe`; what the task logged and flagged, and
// whether it let go of the flag when the context went.
struct TaskRun {
    std::size_t handlers = 0;
    bool running_meanwhile = false;
    // Starts as true, the failing value, so the check passes only if the flag was really read as
    // released.
    bool running_after = true;
    bool started_logged = false;
    bool stopped_logged = false;
};

TaskRun run_watcher_task(w::Probe probe, std::chrono::milliseconds window) {
    TempDir dir;
    auto app = std::make_shared<platform::headless::HeadlessApp>();
    w::WatcherHandles handles{app,
                              power_mode::PowerModeStorage::load(dir.path()),
                              settings::SettingsStorage::load(dir.path()),
                              {}};
    // An enabled mode: a poll reads the window.
    auto mode = handles.power_modes->create("A", "a", std::nullopt).value();
    mode.app_configs = {{"1", "com.x", "X"}};
    EXPECT_TRUE(handles.power_modes->update(mode).ok());
    auto running = std::make_shared<std::atomic<bool>>(false);
    core::logging::CaptureLog capture;
    TaskRun out;
    {
        // Handlers run on the calling thread inside `run_for`, so a probe may touch plain local
        // variables. The flag is read while the context still exists; leaving the scope destroys
        // the context and the pending task with it.
        boost::asio::io_context io;
        w::start_power_mode_watcher(io.get_executor(), handles, running,
                                    std::chrono::milliseconds(1), std::move(probe));
        out.handlers = io.run_for(window);
        out.running_meanwhile = running->load();
    }
    out.running_after = running->load();
    out.started_logged = capture.contains(spdlog::level::info, "Starting power mode watcher");
    out.stopped_logged = capture.contains(spdlog::level::info, "Power mode watcher stopped");
    return out;
}

}  // namespace

// This build's foreground lookup answers the same empty window every time, so
// no poll of the watcher could ever act: it starts, holds its flag and says
// so at its end as always, but runs nothing in between. A probe that the
// caller gives is polled on its interval.
TEST(WatcherTask, WithoutAProbeThatCanChangeItRunsNoPoll) {
    ASSERT_FALSE(active_window::foreground_is_reported());
    const auto parked = run_watcher_task({}, std::chrono::milliseconds(500));
    // Leaves room for a few start-up handlers, while polling every millisecond for half a second
    // would run far more.
    EXPECT_LE(parked.handlers, 3u);
    EXPECT_TRUE(parked.running_meanwhile);
    EXPECT_FALSE(parked.running_after);
    EXPECT_TRUE(parked.started_logged);
    EXPECT_TRUE(parked.stopped_logged);

    std::size_t probes = 0;
    const auto polled = run_watcher_task(
        [&] {
            ++probes;
            return ActiveWindowInfo{};
        },
        std::chrono::milliseconds(500));
    // Both bounds lie far below the roughly 500 polls that the interval allows, so a slow machine
    // still passes. The probe reports an empty window each time and is asked again regardless.
    EXPECT_GT(polled.handlers, 10u);
    EXPECT_GT(probes, 5u);
    EXPECT_TRUE(polled.stopped_logged);
}
