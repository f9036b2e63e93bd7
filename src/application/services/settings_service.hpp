// The settings that something running depends on: the microphone and the
// encoding are baked into the AudioRecorder, so changing them rebuilds it,
// and only while no recording runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "application/state/app_state.hpp"
#include "core/result.hpp"

namespace orvane::settings {
class SettingsStorage;
}

namespace orvane::application::services::settings_service {

// Refused with "录音中无法切换麦克风" while recording. Stores the device
// (absent = the system default) and rebuilds the recorder for it.
core::Result<void> set_input_device(const state::AppState& state,
                                    std::optional<std::string> device_name);

// The tray's microphone choice, in one hold of the slot's mutex: false while
// a recording runs (nothing changes); otherwise stores the device, calls
// `stored` (the caller's own log line) and rebuilds the recorder for it, so
// a recording that starts meanwhile can never be replaced.
bool switch_input_device_if_idle(const state::AppState& state,
                                 std::optional<std::string> device_name,
                                 const std::function<void()>& stored);

// Refused with "录音中无法切换音频编码" while recording, and with the store's
// "不支持的编码格式: {}" for anything but "opus" and "pcm"; otherwise stores
// the encoding and rebuilds the recorder.
core::Result<void> set_audio_encoding(const state::AppState& state, std::string_view encoding);

// Replaces the recorder in the slot with a new one for `input_device` and the
// stored encoding, on the capture host of the recorder it replaces. The old
// recorder is released in place, which stops a running recording first. The
// device name is not checked; it is resolved when the next recording starts.
void recreate_recorder(settings::SettingsStorage& settings, state::RecorderSlot& slot,
                       std::optional<std::string> input_device);

// In one hold of the slot's mutex: false while a recording runs (nothing
// changes), otherwise rebuilds the recorder for the stored microphone and
// encoding. Blocks while a start or stop holds the mutex (up to 2 s), so it
// belongs on a thread of its own, not on the asynchronous runtime.
bool recreate_recorder_if_idle(settings::SettingsStorage& settings, state::RecorderSlot& slot);

// For the caller that already holds the slot's mutex (a recording start):
// when no recording runs and the recorder was built for another microphone
// or encoding than the stored ones (they changed while it was busy),
// rebuilds it for them and answers true.
bool rebuild_stale_recorder_locked(settings::SettingsStorage& settings, state::RecorderSlot& slot);

}  // namespace orvane::application::services::settings_service
