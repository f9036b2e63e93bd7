// The setup hook on the headless backend: the managed state it builds, the
// recorder's encoding, the shortcut restore and its failure line, the tray
// and the power-mode watcher; and the encoding choice on its own.
#include "bootstrap/setup.hpp"

#include <gtest/gtest.h>

#include "application/services/tray_menu.hpp"
#include "audio/recorder.hpp"
#include "bootstrap/stores.hpp"
#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"
#include "history/history_storage.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/audio_capture_synthetic.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "platform/headless/global_shortcut_recording.hpp"
#include "platform/headless/text_input_recording.hpp"
#include "platform/headless/tray_recording.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/temp_dir.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace {

using orvane::audio::AudioEncoding;
using orvane::core::logging::CaptureLog;
namespace setup = orvane::bootstrap::setup;
namespace headless = orvane::platform::headless;

// Keeps the log's order and matches the target exactly, dropping level and target. Comparing the
// result with a one-element vector therefore also proves that nothing else was logged under that
// target.
std::vector<std::string> messages(const CaptureLog& log, std::string_view target) {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
        if (line.target == target) out.push_back(line.message);
    }
    return out;
}

TEST(Setup, OpusOnlyForExactlyLowerCaseOpus) {
    struct Case {
        const char* setting;
        AudioEncoding encoding;
        const char* line;
    };
    // The comparison is by exact text: "Opus" differs from "opus" only in its first letter and
    // still gets PCM. The line quotes the setting as it was given, so an empty one ends in
    // "(setting: )".
    const Case cases[] = {
        {"opus", AudioEncoding::Opus, "[AudioEncoding] Using Opus encoding from settings"},
        {"pcm", AudioEncoding::Pcm16Bit,
         "[AudioEncoding] Using PCM 16-bit encoding from settings (setting: pcm)"},
        {"Opus", AudioEncoding::Pcm16Bit,
         "[AudioEncoding] Using PCM 16-bit encoding from settings (setting: Opus)"},
        {"", AudioEncoding::Pcm16Bit,
         "[AudioEncoding] Using PCM 16-bit encoding from settings (setting: )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        // One capture per case, made before the call. A capture shared by the loop would still
        // hold the earlier cases' lines and break the exact comparison.
        CaptureLog log;
        EXPECT_EQ(setup::choose_encoding(c.setting), c.encoding);
        EXPECT_EQ(messages(log, "orvane::bootstrap::app"), std::vector<std::string>{c.line});
    }
}

// The fakes that setup_app works on, held by shared pointer so that a test can script them
// beforehand and inspect them afterwards. Members are destroyed in reverse order, so the folder,
// declared first, is destroyed after the fixture has dropped its other pointers.
struct SetupFixture {
    orvane::testing::TempDir dir;
    std::shared_ptr<headless::HeadlessApp> app = std::make_shared<headless::HeadlessApp>();
    std::shared_ptr<headless::RecordingGlobalShortcut> shortcuts =
        std::make_shared<headless::RecordingGlobalShortcut>();
    std::shared_ptr<orvane::core::runtime::Runtime> runtime =
        std::make_shared<orvane::core::runtime::Runtime>(2);
    std::shared_ptr<headless::RecordingTextInput> text_input =
        std::make_shared<headless::RecordingTextInput>();

    std::shared_ptr<headless::RecordingTray> tray = std::make_shared<headless::RecordingTray>();

    // Both services have to be managed before setup_app runs, and under their platform interface
    // types rather than the recording ones. Without a managed shortcut service a registration is
    // refused.
    SetupFixture() {
        app->manage<orvane::platform::GlobalShortcut>(shortcuts);
        app->manage<orvane::platform::Tray>(tray);
    }

    // Settings are changed on the returned stores before setup_app is called, because the
    // encoding, shortcut and input device are taken from them during the call.
    orvane::application::state::LoadedStores stores() {
        return orvane::testing::folder_stores(dir.path());
    }
    // The factory captures a copy of the pointer, so it stays valid apart from the fixture and
    // hands out the very object the test holds. The pointer comparison on the managed text input
    // depends on that.
    setup::SetupPlatform platform() {
        return {runtime, std::make_shared<headless::SyntheticHost>(),
                [input = text_input] { return input; }};
    }
};

TEST(Setup, BuildsTheManagedStateAndBringsUpShortcutTrayAndWatcher) {
    SetupFixture f;
    auto stores = f.stores();
    ASSERT_TRUE(stores.settings->set_audio_encoding("pcm").ok());
    stores.settings->set_shortcut("Alt+Shift+D");
    // A device that is not there: resolved only when a recording starts.
    stores.settings->set_input_device(std::string("gone microphone"));
    // Kept for the identity check below, which compares pointers and not contents.
    auto settings = stores.settings;

    // Starts only after the settings are changed, so whatever those calls log stays out of the
    // exact comparison below.
    CaptureLog log;
    ASSERT_TRUE(setup::setup_app(f.app, stores, f.platform()).ok());

    const auto state = f.app->state<orvane::application::state::AppState>();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->settings, settings);  // the same store, not a copy
    // Stops the test here on null, since the next lines dereference the recorder.
    ASSERT_NE(state->recorder->recorder, nullptr);
    EXPECT_EQ(state->recorder->recorder->config().encoding, AudioEncoding::Pcm16Bit);
    EXPECT_EQ(state->recorder->recorder->config().sample_rate, 16000u);
    EXPECT_EQ(state->recorder->recorder->config().input_device, "gone microphone");
    EXPECT_EQ(state->text_input->input, f.text_input);
    // Restored before the hook returned: it blocks until the binding is in.
    EXPECT_TRUE(
        f.shortcuts->is_registered(orvane::platform::parse_shortcut("Alt+Shift+D").value()));
    EXPECT_NE(f.app->state<orvane::application::services::TrayMenu>(), nullptr);
    EXPECT_TRUE(f.tray->created("main-tray").has_value());
    EXPECT_TRUE(state->power_mode_watcher_running->load());
    // Exactly one line under this target: a second message from the hook, even a harmless one,
    // fails the test.
    EXPECT_EQ(messages(log, "orvane::bootstrap::app"),
              std::vector<std::string>{
                  "[AudioEncoding] Using PCM 16-bit encoding from settings (setting: pcm)"});
    // This test saves no token in its fresh folder, hence false.
    EXPECT_TRUE(log.contains(spdlog::level::info, "User logged in: false"));
    // Nothing but the warning task's own event may reach the pages.
    for (const auto& event : f.app->events()) EXPECT_EQ(event.name, "security-warning");
    // Stopped while the log, the stores and the fixture still exist, as tasks started by the setup
    // may still be running on it.
    f.runtime->stop();
}

TEST(Setup, ShortcutThatCannotBeRestoredIsLoggedAndSetupGoesOn) {
    struct Case {
        const char* shortcut;
        bool refuse;
        const char* reason;
    };
    // The two rows fail at different steps. "Fn" is turned down without any scripted refusal,
    // while "Control+Space" parses and is then refused by the service, whose own reason follows
    // the prefix.
    const Case cases[] = {
        {"Fn", false, "Fn 单键快捷键仅在 macOS 上可用"},
        {"Control+Space", true, "注册快捷键失败: held by another program"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortcut);
        SetupFixture f;
        auto stores = f.stores();
        stores.settings->set_shortcut(c.shortcut);
        // Scripted before setup_app, because the restore happens inside that call. The refusal is
        // keyed by the parsed shortcut, which the "Fn" row does not need.
        if (c.refuse)
            f.shortcuts->refuse(orvane::platform::parse_shortcut(c.shortcut).value(),
                                "held by another program");
        CaptureLog log;
        // The result stays ok although the restore failed; the warning below is where the failure
        // shows.
        ASSERT_TRUE(setup::setup_app(f.app, stores, f.platform()).ok());
        EXPECT_TRUE(log.contains(
            spdlog::level::warn,
            std::string("[Shortcut] Failed to restore shortcut binding at startup: ") + c.reason))
            << c.reason;
        // The menu is there as well, so the failed restore did not cut the setup short.
        EXPECT_NE(f.app->state<orvane::application::services::TrayMenu>(), nullptr);
        f.runtime->stop();
    }
}

}  // namespace
