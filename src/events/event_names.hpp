/*
 * Gives each event name one compile-time constant, so that senders share a single spelling. Most
 * are used by the emitters in events/emit.cpp, which pass them to the platform unchanged.
 */
#pragma once

#include <string_view>

// The names of every event the backend sends to the user interface.
namespace orvane::events::names {

// One name for several kinds of notice, told apart by `type` in the payload.
inline constexpr std::string_view app_event = "app-event";
inline constexpr std::string_view recording_state_changed = "recording-state-changed";
inline constexpr std::string_view connection_state_changed = "connection-state-changed";
inline constexpr std::string_view auth_changed = "auth-changed";
inline constexpr std::string_view history_updated = "history-updated";
inline constexpr std::string_view shortcut_changed = "shortcut-changed";
inline constexpr std::string_view shortcut_registration_changed = "shortcut-registration-changed";
inline constexpr std::string_view floating_text_visibility_changed =
    "floating-text-visibility-changed";
inline constexpr std::string_view power_mode_changed = "power-mode-changed";
inline constexpr std::string_view security_warning = "security-warning";
inline constexpr std::string_view navigate = "navigate";
// The matching array is built by unsaved_stores_payload, but emit.cpp has no emitter for it.
inline constexpr std::string_view unsaved_stores_changed = "unsaved-stores-changed";

}  // namespace orvane::events::names
