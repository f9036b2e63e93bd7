#include "settings/restore_original_settings.hpp"

#include "application/state/app_state.hpp"
#include "power_mode/recorder_sync.hpp"
#include "power_mode/session_settings.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::settings {

core::Result<void> restore_original_settings(application::state::AppState& state,
                                             const power_mode::PowerModeSettings& saved) {
    // The same routine the watcher uses to end a session: clear_unset on.
    return power_mode::apply_and_sync(
        *state.settings, saved, true,
        power_mode::recorder_rebuilder(state.settings, state.recorder));
}

}  // namespace orvane::settings
