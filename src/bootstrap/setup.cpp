#include "bootstrap/setup.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <exception>

#include "application/services/recorder_sync.hpp"
#include "audio/recorder.hpp"
#include "bootstrap/main_tray.hpp"
#include "bootstrap/security.hpp"
#include "bootstrap/shortcuts.hpp"
#include "core/fs/store_save_retries.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"
#include "events/emit.hpp"
#include "events/event_names.hpp"
#include "power_mode_watcher/watcher.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::bootstrap::setup {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::bootstrap::app");
    return logger;
}

// Blocks the calling (main) thread until the stored shortcut is registered.
// The registration runs on the runtime and the X11 service answers from its
// own thread, so nothing here waits for the main loop.
core::Result<void> restore_shortcut_blocking(
    const platform::AppHandlePtr& app, const std::shared_ptr<application::state::AppState>& state,
    core::runtime::Runtime& runtime) {
    auto done = boost::asio::co_spawn(
        runtime.executor(),
        [app, state]() -> boost::asio::awaitable<core::Result<void>> {
            co_return co_await shortcuts::restore_shortcut_binding(app, state);
        },
        boost::asio::use_future);
    try {
        return done.get();
    } catch (const std::exception& e) {
        return core::Result<void>::failure(e.what());
    }
}

}  // namespace

audio::AudioEncoding choose_encoding(std::string_view setting) {
    const auto encoding = audio::encoding_from_setting(setting);
    if (encoding == audio::AudioEncoding::Opus) {
        log()->info("[AudioEncoding] Using Opus encoding from settings");
    } else {
        log()->info("[AudioEncoding] Using PCM 16-bit encoding from settings (setting: {})",
                    setting);
    }
    return encoding;
}

core::Result<void> setup_app(const platform::AppHandlePtr& app,
                             application::state::LoadedStores stores,
                             const SetupPlatform& platform) {
    auto settings_store = stores.settings;
    auto make_recorder = [&]() -> std::shared_ptr<audio::AudioRecorder> {
        const auto snapshot = settings_store->get();
        audio::RecorderConfig config;
        config.input_device = snapshot.input_device;
        config.sample_rate = 16000;
        config.frame_duration_ms = 20;
        config.channels = 1;
        config.encoding = choose_encoding(snapshot.audio_encoding);
        // Opens no device and starts no thread: the microphone is resolved when
        // a recording starts, so a device that has gone away is fine here.
        return std::make_shared<audio::AudioRecorder>(std::move(config), platform.audio_host);
    };
    auto state = application::state::AppState::build(std::move(stores), make_recorder,
                                                     platform.make_text_input);
    app->manage(state);

    // A store whose save failed is told to the page at the start and the end
    // of the episode, and written again on its own thread.
    if (state->store_saves) {
        state->store_saves->on_unsaved_changed(
            [weak = std::weak_ptr<platform::AppHandle>(app)](
                const std::vector<core::fs::UnsavedStore>& unsaved) {
                if (const auto app = weak.lock())
                    (void)app->emit(events::names::unsaved_stores_changed,
                                    events::unsaved_stores_payload(unsaved));
            });
        state->store_save_retries =
            std::make_shared<core::fs::StoreSaveRetries>(state->store_saves);
    }

    // The warning about the credential store runs beside the rest of the setup.
    core::runtime::spawn(platform.runtime->executor(),
                         [app, tokens = state->token_storage]() -> boost::asio::awaitable<void> {
                             co_await security::notify_keyring_unavailable(app, tokens);
                         });

    if (auto restored = restore_shortcut_blocking(app, state, *platform.runtime); !restored.ok()) {
        log()->warn("[Shortcut] Failed to restore shortcut binding at startup: {}",
                    restored.error());
    }

    if (auto tray = install_main_tray(app, *state); !tray.ok()) return tray;

    power_mode_watcher::start_power_mode_watcher(
        platform.runtime->executor(),
        application::services::recorder_sync::watcher_handles(*state, app),
        state->power_mode_watcher_running);
    return {};
}

}  // namespace orvane::bootstrap::setup
