#pragma once

#include "core/result.hpp"
#include "power_mode/power_mode_records.hpp"

namespace orvane::application::state {
struct AppState;
}

namespace orvane::settings {

// Writes a power-mode snapshot back through the settings store's setters:
// the four always-present settings when the snapshot holds them (the first
// refusal stops and is the answer), then the microphone and the three
// provider preferences exactly as the snapshot holds them, an absent value
// clearing the setting. The hints are ignored. When the encoding or the
// microphone changed, the recorder is rebuilt for them while none records.
core::Result<void> restore_original_settings(application::state::AppState& state,
                                             const power_mode::PowerModeSettings& saved);

}  // namespace orvane::settings
