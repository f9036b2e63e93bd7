#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "application/services/recording_session.hpp"
#include "events/app_event.hpp"
#include "network/connection_state.hpp"

namespace orvane::platform {
class AppHandle;
}

// The emitters of the events this program sends to every window. An emit the
// platform refuses is dropped: none of them reports or logs a failure, and none
// touches AppState; callers pass their own copy of what to announce.
namespace orvane::events {

void emit_app_event(platform::AppHandle& app, AppEvent event);
void emit_recording_state_changed(platform::AppHandle& app, application::services::RecordingState state);
void emit_connection_state_changed(platform::AppHandle& app, network::ConnectionState state);
void emit_auth_changed(platform::AppHandle& app, bool logged_in, std::optional<std::string> email);
void emit_history_updated(platform::AppHandle& app);
void emit_shortcut_changed(platform::AppHandle& app, std::string shortcut);
void emit_floating_text_visibility_changed(platform::AppHandle& app, bool enabled);

// Payloads of events that other modules emit inline, so every sender writes the same object.
// {"email": e-mail or null, "isLoggedIn": flag}
nlohmann::json auth_changed_payload(bool logged_in, std::optional<std::string> email);
// {"message": the keyring notice, "type": "keyring_unavailable"}
nlohmann::json security_warning_payload();

}  // namespace orvane::events
