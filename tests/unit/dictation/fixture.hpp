/*
 * Drives whole dictations from the test thread and watches them from outside. A subclass sets its
 * flags in its constructor, SetUp wires the parts together from them, and press() and release()
 * then set off work on the runtime's threads. Tests follow that work by polling: states() and
 * app_events() read the events recorded since the start, kind() asks the session itself, and
 * history_size() the store. dictate() combines these into a full round that can follow earlier
 * dictations or failures. TearDown stops the runtime while the parts it uses still exist.
 */
#pragma once

// One program without a desktop: the headless application handle with the
// managed AppState (real stores in a temporary data folder), a real runtime,
// the recording global shortcut bound to Control+Space through the real
// binding, a synthetic microphone, the recording text inserter, and the fake
// speech service on 127.0.0.1 that the dictation connects to.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "api_client/api_client.hpp"
#include "application/services/connection_service.hpp"
#include "application/services/dictation_shared.hpp"
#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"
#include "bootstrap/shortcuts.hpp"
#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"
#include "history/history_storage.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/audio_capture_synthetic.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "platform/headless/global_shortcut_recording.hpp"
#include "platform/headless/text_input_recording.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/fake_service.hpp"
#include "support/recording_states.hpp"
#include "support/sync_await.hpp"
#include "support/temp_dir.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace dictation_test {

namespace asio = boost::asio;
using namespace std::chrono_literals;
namespace headless = orvane::platform::headless;
namespace state_ns = orvane::application::state;
using Kind = orvane::application::services::RecordingState::Kind;

// Mono at 16 kHz in blocks of 160 samples, one every 10 ms: 160 / 16000 s is 10 ms, so the sound
// comes in at real-time pace.
inline headless::SyntheticDeviceSpec microphone(std::string name) {
    headless::SyntheticDeviceSpec mic;
    mic.name = std::move(name);
    mic.config =
        orvane::platform::InputConfig{1, 16000, std::nullopt, orvane::platform::SampleFormat::I16};
    std::vector<std::int16_t> tone(160);
    // A sawtooth of 40 samples, 400 Hz at this rate, from -8000 to 39 * 400 - 8000 = 7600. The
    // block holds four whole periods, so repeating it leaves no seam. The arithmetic is unsigned
    // and wraps below zero; the cast brings the negative value back.
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>((i % 40) * 400 - 8000);
    mic.blocks = {tone};
    mic.repeat = true;
    mic.interval = 10ms;
    return mic;
}

// A microphone whose first stream takes `delay` to open, so a test can act
// while the session is still starting.
inline headless::SyntheticDeviceSpec slow_microphone(std::chrono::milliseconds delay) {
    auto mic = microphone("Mic");
    mic.build_delay = delay;
    // Streams after the first open without the delay, so a dictate() at the end of a test runs at
    // normal speed.
    mic.delayed_builds = 1;
    return mic;
}

class Dictation : public ::testing::Test {
  public:
    template <class F>
    auto run(F&& coroutine_lambda) {
        return orvane::testing::sync_await(runtime->executor(), std::forward<F>(coroutine_lambda));
    }

    void SetUp() override {
        if (with_microphone) host->add_device(microphone("Mic"), true);
        orvane::testing::AppStateOptions options;
        options.stores = orvane::testing::service_stores(dir.path(), svc.base_url(), signed_in);
        // Taken before options is moved away; a signed-out test signs in through it.
        tokens = options.stores.token_storage;
        const auto settings = options.stores.settings->get();
        options.host = host;
        options.recorder.input_device = settings.input_device;
        options.recorder.encoding = orvane::audio::encoding_from_setting(settings.audio_encoding);
        options.inserter = text;
        state = orvane::testing::make_app_state(std::move(options));
        app->manage(state);
        app->manage(runtime);
        app->manage(std::static_pointer_cast<orvane::platform::GlobalShortcut>(shortcut));
        orvane::application::services::connection_service::ConnectTuning tuning;
        tuning.websocket.connect_timeout = 3s;
        tuning.heartbeat.give_up_delay = 1h;  // the watchdog has tests of its own
        // Managed as a shared object, so a test can still change it after SetUp, as one does to
        // stretch the connect time-out to 6 s.
        app->manage(
            std::make_shared<orvane::application::services::connection_service::ConnectTuning>(
                tuning));
        // Well above the fake service's answer on a loaded machine.
        state->dictation->timing.processing_timeout = 2s;
        state->dictation->timing.error_reset = 300ms;
        run([this]() -> asio::awaitable<bool> {
            auto restored =
                co_await orvane::bootstrap::shortcuts::restore_shortcut_binding(app, state);
            co_return restored.ok();
        });
        combo = orvane::platform::GlobalShortcut::parse("Control+Space").value();
    }

    void TearDown() override { runtime->stop(); }

    void press() { ASSERT_TRUE(shortcut->press(combo)); }
    void release() { ASSERT_TRUE(shortcut->release(combo)); }

    // "state" (":message" for an error) of every recording-state-changed so far.
    std::vector<std::string> states() const { return orvane::testing::recording_states(*app); }
    std::size_t count_state(const std::string& s) const {
        const auto all = states();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), s));
    }
    // Counts from the start of the test, not from the call: a state already past is found at once,
    // and waiting for a second idle takes a count of 2.
    bool wait_state(const std::string& s, std::size_t count = 1,
                    std::chrono::milliseconds limit = 10s) const {
        return orvane::testing::eventually([&] { return count_state(s) >= count; }, limit);
    }
    Kind kind() {
        return run([this]() -> asio::awaitable<Kind> {
            auto session = co_await state->recording_state->lock();
            co_return session->state.kind;
        });
    }
    // Polls the present state, so unlike wait_state it can miss one that lasts less than a poll.
    bool wait_kind(Kind k, std::chrono::milliseconds limit = 10s) {
        return orvane::testing::eventually([&] { return kind() == k; }, limit);
    }
    std::size_t history_size() const {
        return orvane::history::history_get_recent(*state->history, 1000).size();
    }
    // Streams may still be closing when a session ends, so this waits up to 5 s for the last one
    // and returns false if one stays open.
    bool microphone_closed() const {
        return orvane::testing::eventually([&] { return host->live_streams() == 0; }, 5s);
    }
    std::vector<std::string> app_events(const std::string& type) const {
        std::vector<std::string> out;
        for (const auto& payload : app->events_named("app-event")) {
            const auto j = nlohmann::json::parse(payload);
            if (j.value("type", "") == type) out.push_back(payload);
        }
        return out;
    }

    // A whole dictation through the shortcut that the service answers.
    void dictate(std::chrono::milliseconds hold = 400ms) {
        // Counted before the press, so the waits below want one more than now: with one entry
        // already stored they wait for the second and are not satisfied by the old one.
        const auto histories = history_size();
        const auto recordings = count_state("recording");
        press();
        ASSERT_TRUE(wait_state("recording", recordings + 1)) << ::testing::PrintToString(states());
        std::this_thread::sleep_for(hold);
        release();
        ASSERT_TRUE(
            orvane::testing::eventually([&] { return history_size() == histories + 1; }, 10s))
            << ::testing::PrintToString(states());
        // The entry is stored before history-updated is emitted and the panel hidden.
        ASSERT_TRUE(orvane::testing::eventually([&] {
            // Both must hold: enough history-updated events and a hide as the latest window
            // request. Otherwise a test could read the requests before the panel is gone.
            const auto requests = app->window_requests();
            return app->events_named("history-updated").size() >= histories + 1 &&
                   !requests.empty() && requests.back().op == "hide";
        }));
        // A press while the session is still processing would be refused, so the round ends only
        // at idle.
        ASSERT_TRUE(wait_kind(Kind::Idle));
        EXPECT_TRUE(microphone_closed());
    }

    bool with_microphone = true;
    bool signed_in = true;
    // Members are destroyed in reverse order, so the log, the folder and the service go only after
    // the app, runtime and state below have been released.
    orvane::core::logging::CaptureLog log;
    orvane::testing::TempDir dir;
    orvane::testing::FakeService svc;
    std::shared_ptr<headless::SyntheticHost> host = std::make_shared<headless::SyntheticHost>();
    std::shared_ptr<headless::RecordingTextInput> text =
        std::make_shared<headless::RecordingTextInput>();
    std::shared_ptr<headless::RecordingGlobalShortcut> shortcut =
        std::make_shared<headless::RecordingGlobalShortcut>();
    std::shared_ptr<headless::HeadlessApp> app = std::make_shared<headless::HeadlessApp>();
    std::shared_ptr<orvane::core::runtime::Runtime> runtime =
        std::make_shared<orvane::core::runtime::Runtime>(4);
    std::shared_ptr<orvane::token_storage::TokenStorage> tokens;
    std::shared_ptr<state_ns::AppState> state;
    orvane::platform::Shortcut combo;
};

}  // namespace dictation_test
