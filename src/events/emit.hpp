#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/fs/store_saves.hpp"
#include "events/app_event.hpp"
#include "events/recording_state.hpp"
#include "network/connection_state.hpp"

namespace orvane::platform {
class AppHandle;
}

// The emitters of the events this program sends to every window. An emit the
// platform refuses is dropped: none of them reports or logs a failure, and none
// touches AppState; callers pass their own copy of what to announce.
namespace orvane::events {

void emit_app_event(platform::AppHandle& app, AppEvent event);
void emit_recording_state_changed(platform::AppHandle& app, RecordingState state);
void emit_connection_state_changed(platform::AppHandle& app, network::ConnectionState state);
void emit_auth_changed(platform::AppHandle& app, bool logged_in, std::optional<std::string> email);
void emit_history_updated(platform::AppHandle& app);
void emit_shortcut_changed(platform::AppHandle& app, std::string shortcut);
// Whether the shortcut is in service (see application/services/shortcut_binding_registration.hpp).
void emit_shortcut_registration_changed(platform::AppHandle& app, const nlohmann::json& payload);
void emit_floating_text_visibility_changed(platform::AppHandle& app, bool enabled);

// The microphone-fallback notice: `app-event` of kind "device_fallback" with
// the label `device` ("默认设备" when it has no name) and the notice
// "选中的麦克风不可用，已切换到: {label}". It goes out through the recorder
// panel, so without a window `main` nothing is sent.
void emit_device_fallback(platform::AppHandle& app, std::optional<std::string> device);

// `power-mode-changed`: the id of the mode now in force, or null when none is.
void emit_power_mode_changed(platform::AppHandle& app, const std::optional<std::string>& config_id);

// Payloads of events that other modules emit inline, so every sender writes the same object.
// {"email": e-mail or null, "isLoggedIn": flag}
nlohmann::json auth_changed_payload(bool logged_in, std::optional<std::string> email);
// {"message": the keyring notice, "type": "keyring_unavailable"}
nlohmann::json security_warning_payload();
// The stores holding changes their files lack, as `unsaved-stores-changed`
// carries them and `get_unsaved_stores` answers them: an array of
// {"reason": the system's text, "store": "settings" | "history" |
// "vocabulary" | "power_modes"}, empty when everything is saved.
nlohmann::json unsaved_stores_payload(const std::vector<core::fs::UnsavedStore>& stores);

}  // namespace orvane::events
