// The dictation road on a private desktop, without the webview: the real X11
// shortcut grab, the real recorder on the test microphone (the sound server
// plays speech), the real X11 inserter, and the fake speech service.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "api_client/api_client.hpp"
#include "application/services/dictation_shared.hpp"
#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"
#include "bootstrap/shortcuts.hpp"
#include "core/runtime/runtime.hpp"
#include "history/history_storage.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "platform/linux/audio_capture_portaudio.hpp"
#include "platform/linux/global_shortcut_x11.hpp"
#include "platform/linux/text_input_x11.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/fake_service.hpp"
#include "support/run_command.hpp"
#include "support/sync_await.hpp"
#include "support/temp_dir.hpp"
#include "support/text_target.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_storage.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/xtest_keyboard.hpp"

namespace orvane::testing::dictation {

namespace asio = boost::asio;
using namespace std::chrono_literals;
namespace st = orvane::application::state;

using orvane::testing::run_command;

// Capture streams of this process still open at the sound server.
inline bool own_capture_open() {
    const auto listing = run_command("pactl list source-outputs 2>/dev/null");
    return listing.find("application.process.id = \"" + std::to_string(getpid()) + "\"") !=
           std::string::npos;
}

using Keyboard = XTestKeyboard;

class DesktopDictation : public ::testing::Test {
  protected:
    void start(std::string answer) {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
            << "no test microphone (the suite wrapper starts one)";
        orvane::testing::FakeServiceOptions options;
        options.transcript = "你好世界 hello world";
        options.ai_result = std::move(answer);
        svc = std::make_unique<orvane::testing::FakeService>(options);
        orvane::testing::AppStateOptions state_options;
        state_options.stores = orvane::testing::service_stores(dir.path(), svc->base_url());
        if (pcm) {
            ASSERT_TRUE(state_options.stores.settings->set_audio_encoding("pcm").ok());
            state_options.recorder.encoding = orvane::audio::AudioEncoding::Pcm16Bit;
        }
        state_options.host = orvane::platform::linux::make_portaudio_host();
        if (wrap_host) state_options.host = wrap_host(std::move(state_options.host));
        state_options.inserter =
            std::make_shared<orvane::platform::linux::X11TextInput>(text_input_timing);
        state = orvane::testing::make_app_state(std::move(state_options));
        shortcut = std::make_shared<orvane::platform::linux::X11GlobalShortcut>();
        ASSERT_TRUE(shortcut->available()) << shortcut->unavailable_reason();
        app->manage(state);
        // Not owned by the app: TearDown must be able to end the runtime while
        // the app is still alive (see there).
        app->manage(std::shared_ptr<orvane::core::runtime::Runtime>(std::shared_ptr<void>(),
                                                                    runtime.get()));
        app->manage(std::shared_ptr<orvane::platform::GlobalShortcut>(std::shared_ptr<void>(),
                                                                      shortcut.get()));
        const bool restored =
            orvane::testing::sync_await(runtime->executor(), [this]() -> asio::awaitable<bool> {
                co_return (
                    co_await orvane::bootstrap::shortcuts::restore_shortcut_binding(app, state))
                    .ok();
            });
        ASSERT_TRUE(restored);
    }

    // Tasks still waiting when a test ends (the processing time-out, the
    // delayed reset, the connection's reader and heartbeat) hold the app
    // handle, and the connection in its slot holds it too: an app that owned
    // the shortcut service kept its grab for the rest of the process, and the
    // next test's grab was refused. The fixture owns the shortcut service, so
    // the grab ends with the test. The connection leaves its slot and the
    // runtime ends with the tasks it still holds, so nothing of the test
    // outlives it.
    void TearDown() override {
        if (shortcut) {
            (void)shortcut->unregister_shortcut(
                orvane::platform::GlobalShortcut::parse("Control+Space").value());
            shortcut->set_handler({});
        }
        if (state) {
            orvane::testing::sync_await(runtime->executor(),
                                        [slot = state->ws_client]() -> asio::awaitable<void> {
                                            (*co_await slot->lock()).reset();
                                        });
        }
        runtime.reset();
    }

    // Holds the shortcut for `hold` from the moment the session is
    // announced recording; the moments of that announcement and the release.
    std::pair<std::chrono::steady_clock::time_point, std::chrono::steady_clock::time_point>
    hold_while_recording(std::chrono::milliseconds hold) {
        const auto recordings = [&] {
            std::size_t n = 0;
            for (const auto& p : app->events_named("recording-state-changed"))
                n += p.find("\"recording\"") != std::string::npos;
            return n;
        };
        const auto before = recordings();
        keyboard.key(XK_Control_L, true);
        keyboard.key(XK_space, true);
        EXPECT_TRUE(orvane::testing::eventually([&] { return recordings() > before; }, 15s));
        const auto recording_at = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(hold);
        keyboard.key(XK_space, false);
        keyboard.key(XK_Control_L, false);
        return {recording_at, std::chrono::steady_clock::now()};
    }

    // Dictations in the history and announced with history-updated: the
    // event follows the write, so a test that waits for this can count on both.
    std::size_t history_size() const {
        return std::min(orvane::history::history_get_recent(*state->history, 100).size(),
                        app->events_named("history-updated").size());
    }

    // Set before start(): record in 16-bit PCM instead of Opus, and put the
    // test's own layer around the real capture host.
    bool pcm = false;
    std::function<std::shared_ptr<orvane::platform::AudioHost>(
        std::shared_ptr<orvane::platform::AudioHost>)>
        wrap_host;
    // Set before start(): the inserter's waits and bounds.
    orvane::platform::linux::TextInputTiming text_input_timing;

    orvane::testing::TempDir dir;
    std::unique_ptr<orvane::testing::FakeService> svc;
    std::shared_ptr<orvane::platform::headless::HeadlessApp> app =
        std::make_shared<orvane::platform::headless::HeadlessApp>();
    std::shared_ptr<orvane::core::runtime::Runtime> runtime =
        std::make_shared<orvane::core::runtime::Runtime>(4);
    std::shared_ptr<orvane::platform::linux::X11GlobalShortcut> shortcut;
    std::shared_ptr<st::AppState> state;
    Keyboard keyboard;
};

}  // namespace orvane::testing::dictation
