#pragma once

// Keeping the recorder in step with the settings that a power mode's
// overrides, or the snapshot taken before them, write: the settings and
// power-mode stores know nothing of the recorder, so the hooks that rebuild
// it are made here, from the application state.

#include <memory>

#include "core/result.hpp"
#include "power_mode/power_mode_records.hpp"
#include "power_mode/session_settings.hpp"
#include "power_mode_watcher/watcher.hpp"

namespace orvane::application::state {
struct AppState;
struct RecorderSlot;
}  // namespace orvane::application::state
namespace orvane::platform {
class AppHandle;
}

namespace orvane::application::services::recorder_sync {

// The hook that keeps the recorder in step with the settings after a mode's
// overrides or a snapshot changed the encoding or the microphone. It returns
// at once: the rebuild runs on a thread of its own, because it waits for the
// recorder's mutex, which a recording start holds for up to 2 s. There, in
// one hold of that mutex, the recorder is rebuilt for the stored values when
// no recording runs, and left alone when one does (so a recording that
// starts meanwhile is never stopped; the values then take effect with the
// next rebuild). Calls that arrive while a rebuild is still waiting for the
// mutex share it: it reads the settings once it holds the mutex. Empty when
// there is no recorder slot.
power_mode::AudioSettingsChanged recorder_rebuilder(
    std::shared_ptr<settings::SettingsStorage> settings, std::shared_ptr<state::RecorderSlot> slot);

// Writes a power-mode snapshot back through the settings store's setters:
// the four always-present settings when the snapshot holds them (the first
// refusal stops and is the answer), then the microphone and the three
// provider preferences exactly as the snapshot holds them, an absent value
// clearing the setting. The hints are ignored. When the encoding or the
// microphone changed, the recorder is rebuilt for them while none records.
core::Result<void> restore_original_settings(state::AppState& state,
                                             const power_mode::PowerModeSettings& saved);

// The power-mode watcher's handles in the running program: its two stores and
// the hook that rebuilds the recorder in `state.recorder` when a mode's apply
// or restore changed the encoding or the microphone.
power_mode_watcher::WatcherHandles watcher_handles(const state::AppState& state,
                                                   std::shared_ptr<platform::AppHandle> app);

}  // namespace orvane::application::services::recorder_sync
