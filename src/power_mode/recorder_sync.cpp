/*
 * Supplies the callback apply_and_sync runs after an audio setting changed: under the slot's mutex
 * it looks for a running recording, and if there is none it has the recorder recreated from the
 * stored settings.
 */
#include "power_mode/recorder_sync.hpp"

#include <mutex>

#include "application/services/settings_service.hpp"
#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"
#include "core/logging/logging.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::power_mode {

AudioSettingsChanged recorder_rebuilder(std::shared_ptr<settings::SettingsStorage> settings,
                                        std::shared_ptr<application::state::RecorderSlot> slot) {
    // An empty function is a valid answer: apply_and_sync tests it before calling.
    if (!settings || !slot) return {};
    return [settings = std::move(settings), slot = std::move(slot)] {
        static const auto log = core::logging::logger("orvane::power_mode");
        {
            std::lock_guard lock(slot->mutex);
            if (slot->recorder && slot->recorder->is_recording()) {
                log->info("Recorder busy; audio settings take effect at the next recording");
                return;
            }
        }
        // The microphone is read at call time, so the value just written is used.
        application::services::settings_service::recreate_recorder(*settings, *slot,
                                                                   settings->get().input_device);
    };
}

}  // namespace orvane::power_mode
