#include "application/services/recorder_sync.hpp"

#include <atomic>
#include <thread>

#include "application/services/settings_service.hpp"
#include "application/state/app_state.hpp"
#include "core/logging/logging.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::application::services::recorder_sync {
namespace {

// The target these lines always had, which log filters name.
const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::power_mode");
    return logger;
}

struct Rebuild {
    std::shared_ptr<settings::SettingsStorage> settings;
    std::shared_ptr<state::RecorderSlot> slot;
    // Set while a rebuild thread is on its way to the mutex.
    std::atomic<bool> queued{false};

    void run() {
        // The settings are read after this, inside the hold below; a change
        // made from here on queues a pass of its own.
        queued.store(false);
        // The check and the rebuild share one hold of the mutex.
        if (!settings_service::recreate_recorder_if_idle(*settings, *slot))
            log()->info("Recorder busy; audio settings take effect at the next recording");
    }
};

}  // namespace

power_mode::AudioSettingsChanged recorder_rebuilder(
    std::shared_ptr<settings::SettingsStorage> settings,
    std::shared_ptr<state::RecorderSlot> slot) {
    if (!settings || !slot) return {};
    auto rebuild = std::make_shared<Rebuild>();
    rebuild->settings = std::move(settings);
    rebuild->slot = std::move(slot);
    return [rebuild] {
        if (rebuild->queued.exchange(true)) return;
        // Detached: it holds what it needs and ends by itself once it had its
        // turn at the mutex.
        std::thread([rebuild] { rebuild->run(); }).detach();
    };
}

core::Result<void> restore_original_settings(state::AppState& state,
                                             const power_mode::PowerModeSettings& saved) {
    // The same routine the watcher uses to end a session: clear_unset on.
    return power_mode::apply_and_sync(*state.settings, saved, true,
                                      recorder_rebuilder(state.settings, state.recorder));
}

power_mode_watcher::WatcherHandles watcher_handles(const state::AppState& state,
                                                   std::shared_ptr<platform::AppHandle> app) {
    power_mode_watcher::WatcherHandles handles;
    handles.app = std::move(app);
    handles.power_modes = state.power_modes;
    handles.settings = state.settings;
    handles.audio_changed = recorder_rebuilder(state.settings, state.recorder);
    return handles;
}

}  // namespace orvane::application::services::recorder_sync
