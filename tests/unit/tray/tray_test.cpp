#include "bootstrap/tray.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"
#include "bootstrap/main_tray.hpp"
#include "bootstrap/stores.hpp"
#include "bootstrap/window_events.hpp"
#include "core/logging/capture.hpp"
#include "history/history_storage.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/audio_capture_synthetic.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "platform/headless/tray_recording.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/sync_await.hpp"
#include "support/temp_dir.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::core::logging::CaptureLog;
using orvane::platform::TrayItemKind;
using orvane::platform::TrayMenuModel;
namespace headless = orvane::platform::headless;
namespace tray = orvane::bootstrap::tray;
namespace st = orvane::application::state;

// One line per entry, submenu children indented: "check mic:default 默认麦克风 [x]".
std::vector<std::string> render(const TrayMenuModel& menu, const std::string& indent = "") {
    std::vector<std::string> lines;
    for (const auto& item : menu) {
        std::string line = indent;
        line += item.kind == TrayItemKind::Item    ? "item "
                : item.kind == TrayItemKind::Check ? "check "
                                                   : "submenu ";
        line += item.id + " " + item.label;
        if (item.kind == TrayItemKind::Check) line += item.checked ? " [x]" : " [ ]";
        lines.push_back(line);
        for (auto& child : render(item.children, indent + "  ")) lines.push_back(child);
    }
    return lines;
}

class Tray : public ::testing::Test {
  protected:
    orvane::testing::TempDir dir;
    std::shared_ptr<headless::SyntheticHost> host = std::make_shared<headless::SyntheticHost>();
    std::shared_ptr<headless::HeadlessApp> app = std::make_shared<headless::HeadlessApp>();
    std::shared_ptr<headless::RecordingTray> recording_tray =
        std::make_shared<headless::RecordingTray>();
    std::shared_ptr<st::AppState> state;

    void SetUp() override {
        // Listed default first, then by name ignoring case: Built-in, default,
        // USB Mic, Zed_Mic.
        headless::SyntheticDeviceSpec builtin;
        builtin.name = "Built-in";
        builtin.config = orvane::platform::InputConfig{1, 16000, std::nullopt,
                                                       orvane::platform::SampleFormat::I16};
        builtin.blocks = {std::vector<std::int16_t>(160, 0)};
        builtin.repeat = true;
        host->add_device(builtin, true);
        for (const char* name : {"USB Mic", "Zed_Mic", "default"}) {
            headless::SyntheticDeviceSpec spec;
            spec.name = name;
            host->add_device(spec);
        }
        orvane::testing::AppStateOptions options;
        options.stores = orvane::testing::folder_stores(dir.path());
        options.host = host;
        state = orvane::testing::make_app_state(std::move(options));
        app->manage(state);
        app->manage<orvane::platform::Tray>(recording_tray);
    }

    // Installs the tray, loads a page and waits for the microphones, which
    // are read beside the main thread once a page has loaded.
    void install() {
        ASSERT_TRUE(orvane::bootstrap::install_main_tray(app, *state).ok());
        page_loaded("settings");
        ASSERT_TRUE(menu_shows("  check mic:device:USB Mic USB Mic [ ]"));
    }
    void page_loaded(const std::string& label) {
        orvane::platform::WindowEvent loaded(orvane::platform::WindowEventKind::PageLoaded);
        orvane::bootstrap::window_events::on_window_event(*app, label, loaded);
    }
    std::vector<std::string> shown_menu() {
        return render(recording_tray->menu("main-tray").value());
    }
    bool menu_shows(const std::string& line) {
        return orvane::testing::eventually([&] {
            const auto menu = shown_menu();
            return std::find(menu.begin(), menu.end(), line) != menu.end();
        });
    }
    std::shared_ptr<orvane::audio::AudioRecorder> recorder() {
        std::lock_guard lock(state->recorder->mutex);
        return state->recorder->recorder;
    }
    std::string settings_file() { return orvane::testing::read_file(dir.path() / "settings.json"); }
    void click(const std::string& id) { ASSERT_TRUE(recording_tray->click("main-tray", id)); }
};

TEST_F(Tray, MenuFollowsLoginStateAndTicksOnlyAnExactlyStoredDevice) {
    struct Case {
        bool logged_in;
        std::optional<std::string> stored;
        std::string ticked;  // id of the ticked item, empty for none
    };
    const std::vector<Case> cases = {
        {false, std::nullopt, "mic:default"},
        {true, std::nullopt, "mic:default"},
        {false, "USB Mic", "mic:device:USB Mic"},
        // The literal ALSA name is a device of its own, not the default item.
        {true, "default", "mic:device:default"},
        // The stored device is now the system default: it has no item.
        {false, "Built-in", ""},
        // Gone, or differing only in case: same bytes or no tick.
        {true, "Unplugged", ""},
        {true, "usb mic", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "logged_in=" << c.logged_in << " stored=" << c.stored.value_or("(none)"));
        state->settings->set_input_device(c.stored);
        auto menu =
            tray::build_tray_menu(c.logged_in, *state->settings, tray::list_microphones(*app));
        ASSERT_TRUE(menu.ok());
        std::vector<std::string> expected = {"item settings 设置..."};
        if (!c.logged_in) expected.push_back("item login 登录");
        auto tick = [&](const std::string& id) {
            return std::string(id == c.ticked ? " [x]" : " [ ]");
        };
        expected.push_back("submenu microphones 选择麦克风");
        expected.push_back("  check mic:default 默认麦克风" + tick("mic:default"));
        expected.push_back("  check mic:device:default default" + tick("mic:device:default"));
        expected.push_back("  check mic:device:USB Mic USB Mic" + tick("mic:device:USB Mic"));
        expected.push_back("  check mic:device:Zed_Mic Zed_Mic" + tick("mic:device:Zed_Mic"));
        expected.push_back("item quit 退出");
        EXPECT_EQ(render(menu.value()), expected);
    }
}

TEST_F(Tray, DeviceListThatCannotBeReadLeavesOnlyTheDefaultItem) {
    host->set_list_error("no sound server");
    auto menu = tray::build_tray_menu(true, *state->settings, tray::list_microphones(*app));
    ASSERT_TRUE(menu.ok());
    EXPECT_EQ(render(menu.value()),
              (std::vector<std::string>{"item settings 设置...", "submenu microphones 选择麦克风",
                                        "  check mic:default 默认麦克风 [x]", "item quit 退出"}));
}

TEST_F(Tray, InstallCreatesMainTrayAndRefreshFollowsSignInAndOut) {
    CaptureLog log;
    install();
    EXPECT_TRUE(log.contains(spdlog::level::info, "User logged in: false"));
    const auto spec = recording_tray->created("main-tray");
    ASSERT_TRUE(spec.has_value());
    EXPECT_TRUE(spec->menu_on_left_click);
    EXPECT_EQ(spec->icon.width, 256);
    EXPECT_EQ(spec->icon.pixels.size(), 256u * 256u * 4u);
    EXPECT_EQ(shown_menu()[1], "item login 登录");

    const auto menu_service = app->state<orvane::application::services::TrayMenu>();
    ASSERT_TRUE(menu_service);
    // Each refresh installs its menu at once; the microphones read beside it
    // are the same, so nothing more is installed.
    const auto replaced = recording_tray->menu_replacements("main-tray");
    state->token_storage->save_tokens("access", "refresh", "a@b.c");
    menu_service->refresh_tray_menu(*app, *state->token_storage, *state->settings);
    EXPECT_EQ(recording_tray->menu_replacements("main-tray"), replaced + 1);
    EXPECT_EQ(shown_menu()[1], "submenu microphones 选择麦克风");
    state->token_storage->clear_tokens();
    menu_service->refresh_tray_menu(*app, *state->token_storage, *state->settings);
    EXPECT_EQ(shown_menu()[1], "item login 登录");

    // A menu that cannot be installed leaves the old one and says why.
    recording_tray->set_menu_failure("menu refused");
    state->token_storage->save_tokens("access", "refresh", "a@b.c");
    menu_service->refresh_tray_menu(*app, *state->token_storage, *state->settings);
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Failed to refresh tray menu: menu refused"));
    EXPECT_EQ(shown_menu()[1], "item login 登录");
    EXPECT_EQ(log.lines().back().target, "orvane::bootstrap::tray");
}

// A sound system that does not answer (the capture library waiting on a
// lock another program left held) keeps neither the setup, which runs on the
// main thread, nor a sign-in waiting: the menu comes at once with the default
// microphone, and the devices follow once they can be read.
TEST_F(Tray, MenuComesAtOnceAndTheMicrophonesFollowOnceTheSoundSystemAnswers) {
    host->hold_listing(true);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(orvane::bootstrap::install_main_tray(app, *state).ok());
    const auto menu_service = app->state<orvane::application::services::TrayMenu>();
    ASSERT_TRUE(menu_service);
    state->token_storage->save_tokens("access", "refresh", "a@b.c");
    menu_service->refresh_tray_menu(*app, *state->token_storage, *state->settings);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(shown_menu(),
              (std::vector<std::string>{"item settings 设置...", "submenu microphones 选择麦克风",
                                        "  check mic:default 默认麦克风 [x]", "item quit 退出"}));

    host->hold_listing(false);
    ASSERT_TRUE(menu_shows("  check mic:device:Zed_Mic Zed_Mic [ ]"));
    // Installed for the login state of now, the sign-in made while waiting.
    EXPECT_EQ(shown_menu().size(), 7u);
    EXPECT_EQ(shown_menu()[1], "submenu microphones 选择麦克风");
}

// The sound system's first probe would compete with the web process's start:
// the microphones are first read once a page of any window has loaded.
TEST_F(Tray, TheMicrophonesAreFirstReadOnceAPageHasLoaded) {
    ASSERT_TRUE(orvane::bootstrap::install_main_tray(app, *state).ok());
    const auto at_install = shown_menu();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(shown_menu(), at_install);
    EXPECT_EQ(
        std::count(at_install.begin(), at_install.end(), "  check mic:device:USB Mic USB Mic [ ]"),
        0);
    page_loaded("main");
    EXPECT_TRUE(menu_shows("  check mic:device:USB Mic USB Mic [ ]"));
}

TEST_F(Tray, SignedInStartAndMissingIconAndRefusedIcon) {
    CaptureLog log;
    state->token_storage->save_tokens("access", "refresh", "a@b.c");
    // Refresh before any icon exists.
    tray::AppTrayMenu early(recording_tray, app);
    early.refresh_tray_menu(*app, *state->token_storage, *state->settings);
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Tray not found when refreshing menu"));

    recording_tray->set_create_failure("no icon for you");
    auto refused = orvane::bootstrap::install_main_tray(app, *state);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no icon for you");

    recording_tray->set_create_failure(std::nullopt);
    install();
    EXPECT_TRUE(log.contains(spdlog::level::info, "User logged in: true"));
    EXPECT_EQ(shown_menu().size(), 7u);  // settings, submenu with four devices, quit
}

TEST_F(Tray, WindowItemsAndQuit) {
    install();
    click("settings");
    EXPECT_EQ(app->timeline(),
              (std::vector<std::string>{"window show settings", "window focus settings"}));
    app->clear();
    click("login");
    EXPECT_EQ(app->timeline(),
              (std::vector<std::string>{"window show settings", "window focus settings",
                                        "emit navigate \"login\""}));
    // Without the window neither item does anything, not even the event.
    app->clear();
    app->remove_window("settings");
    click("settings");
    click("login");
    EXPECT_TRUE(app->timeline().empty());
    // The submenu entry and ids of no item change nothing.
    for (const std::string id : {"microphones", "mic:", "mic:defaults", "Settings", ""}) click(id);
    EXPECT_TRUE(app->timeline().empty());
    EXPECT_EQ(state->settings->get().input_device, std::nullopt);
    EXPECT_FALSE(app->requested_exit().has_value());
    click("quit");
    EXPECT_EQ(app->requested_exit(), 0);
}

TEST_F(Tray, ChoosingMicrophoneStoresItAndRebuildsTheRecorder) {
    CaptureLog log;
    install();
    const auto replaced = recording_tray->menu_replacements("main-tray");
    struct Case {
        std::string id;
        std::optional<std::string> stored;
        std::string file_value;
        std::string log_line;
    };
    const std::vector<Case> cases = {
        {"mic:device:USB Mic", "USB Mic", "\"USB Mic\"",
         "Microphone changed to: Some(\"USB Mic\")"},
        {"mic:device:default", "default", "\"default\"",
         "Microphone changed to: Some(\"default\")"},
        {"mic:default", std::nullopt, "null", "Microphone changed to: None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto before = recorder();
        click(c.id);
        EXPECT_EQ(state->settings->get().input_device, c.stored);
        EXPECT_NE(settings_file().find("\"input_device\": " + c.file_value), std::string::npos)
            << settings_file();
        EXPECT_NE(recorder(), before);
        EXPECT_EQ(recorder()->config().input_device, c.stored);
        EXPECT_EQ(recorder()->host(), before->host());
        EXPECT_TRUE(log.contains(spdlog::level::info, c.log_line));
    }
    // The menu is not rebuilt after a change.
    EXPECT_EQ(recording_tray->menu_replacements("main-tray"), replaced);
}

TEST_F(Tray, ChoosingMicrophoneWhileRecordingChangesNothing) {
    CaptureLog log;
    install();
    state->settings->set_input_device("Zed_Mic");
    const std::string file_before = settings_file();
    const auto recorder_before = recorder();
    std::optional<orvane::audio::AudioRecorder::Started> started;
    {
        std::lock_guard lock(state->recorder->mutex);
        auto result = state->recorder->recorder->start();
        ASSERT_TRUE(result.ok()) << result.error();
        started.emplace(std::move(result).value());
    }
    ASSERT_TRUE(recorder()->is_recording());
    click("mic:default");
    click("mic:device:USB Mic");
    EXPECT_EQ(log.count(spdlog::level::warn, "Cannot change microphone while recording"), 2u);
    EXPECT_EQ(settings_file(), file_before);
    EXPECT_EQ(recorder(), recorder_before);
    EXPECT_TRUE(recorder()->is_recording());
    recorder()->stop();
}

// A recording that starts while the tray changes the microphone is never
// replaced: the check, the store and the rebuild are one hold of the
// recorder's mutex, so the start comes wholly before or wholly after.
TEST_F(Tray, AMicrophoneChangeRacingARecordingStartNeverReplacesTheRecording) {
    install();
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        std::shared_ptr<orvane::audio::AudioRecorder> started_recorder;
        std::optional<orvane::audio::AudioRecorder::Started> started;
        std::thread starter([&] {
            std::lock_guard lock(state->recorder->mutex);
            auto current = state->recorder->recorder;
            if (auto result = current->start(); result.ok()) {
                started.emplace(std::move(result).value());
                started_recorder = current;
            }
        });
        click(i % 2 ? "mic:default" : "mic:device:Built-in");
        starter.join();
        ASSERT_TRUE(started_recorder);
        EXPECT_EQ(recorder(), started_recorder);
        EXPECT_TRUE(started_recorder->is_recording());
        started_recorder->stop();
        if (HasFailure()) break;
    }
}

}  // namespace
