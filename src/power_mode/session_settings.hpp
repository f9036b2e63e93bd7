#pragma once

#include <functional>

#include "core/result.hpp"
#include "power_mode/power_mode_records.hpp"
#include "settings/settings_record.hpp"

namespace orvane::settings {
class SettingsStorage;
}

namespace orvane::power_mode {

// The user's own values of the eight overridable settings; hints absent.
PowerModeSettings snapshot_original_settings(const settings::AppSettings& settings);

// Writes the overrides through the settings store's setters in their fixed
// order; the first refused value stops it and is the answer (what was
// written before stays). Absent fields are left alone, except the four
// optional settings, which are cleared when `clear_unset` is on (restoring
// a snapshot). The hints are ignored.
core::Result<void> apply_power_mode_settings(settings::SettingsStorage& store,
                                             const PowerModeSettings& settings, bool clear_unset);

// Told after an apply or a restore changed audio_encoding or input_device,
// so the recorder can be rebuilt for them; may be empty.
using AudioSettingsChanged = std::function<void()>;

// apply_power_mode_settings, then `changed` when the encoding or the
// microphone setting differs from before (also after a refusal part-way).
core::Result<void> apply_and_sync(settings::SettingsStorage& store,
                                  const PowerModeSettings& settings, bool clear_unset,
                                  const AudioSettingsChanged& changed);

}  // namespace orvane::power_mode
