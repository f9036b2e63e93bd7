#pragma once

#include <boost/asio/awaitable.hpp>

#include "bootstrap/invoke_call.hpp"

// The per-command glue between a call and its body: each takes its arguments
// from the call in the command's order and answers it. A Rejection thrown by
// an argument ends the command before its body runs.
namespace orvane::bootstrap::invoke::bodies {

using Async = boost::asio::awaitable<void>;

// Settings and the recorder panel (invoke_settings.cpp).
void get_settings(const Call& call);
void get_shortcut_registration(const Call& call);
void set_server_url(const Call& call);
void set_asr_language(const Call& call);
void set_ui_language(const Call& call);
void set_audio_encoding(const Call& call);
void set_auto_punctuation(const Call& call);
void set_recording_mode(const Call& call);
void set_show_in_dock(const Call& call);
void set_show_text_in_floating_window(const Call& call);
void set_input_device(const Call& call);
void set_provider_preferences(const Call& call);
void show_recorder_panel(const Call& call);
void hide_recorder_panel(const Call& call);
void set_recorder_panel_top_left(const Call& call);
Async set_shortcut(const Call& call);

// Bodies the dispatcher owns (invoke_shell.cpp).
void get_vocabulary(const Call& call);
void get_active_window(const Call& call);
void set_shortcut_capture_enabled(const Call& call);
void get_unsaved_stores(const Call& call);

// History (invoke_history.cpp).
void get_history(const Call& call);
void get_history_metrics(const Call& call);
void add_history_entry(const Call& call);
void delete_history_entry(const Call& call);
void clear_history(const Call& call);

// Vocabulary (invoke_vocabulary.cpp).
void get_vocabulary_by_category(const Call& call);
void search_vocabulary(const Call& call);
void add_vocabulary(const Call& call);
void update_vocabulary(const Call& call);
void delete_vocabulary(const Call& call);
void clear_vocabulary(const Call& call);
void batch_add_vocabulary(const Call& call);
void get_vocabulary_count(const Call& call);
Async sync_vocabulary(const Call& call);

// Power modes (invoke_power_mode.cpp).
void get_apps(const Call& call);
void get_power_modes(const Call& call);
void get_power_mode(const Call& call);
void create_power_mode(const Call& call);
void update_power_mode(const Call& call);
void delete_power_mode(const Call& call);
void set_default_power_mode(const Call& call);
void clear_default_power_mode(const Call& call);
void toggle_power_mode_enabled(const Call& call);
void get_active_power_mode(const Call& call);
Async end_power_mode_session(const Call& call);

// Connection and server (invoke_connection.cpp).
Async connect_to_server(const Call& call);
Async disconnect_from_server(const Call& call);
Async check_connection(const Call& call);
Async get_connection_state(const Call& call);
Async health_check(const Call& call);

// Account, permissions and restart (invoke_account.cpp).
Async login(const Call& call);
// (`register` is a reserved word.)
Async register_user(const Call& call);
Async logout(const Call& call);
Async get_auth_state(const Call& call);
Async get_user_profile(const Call& call);
Async get_user_quota(const Call& call);
Async get_available_models(const Call& call);
Async get_user_preferences(const Call& call);
Async update_user_preferences(const Call& call);
Async check_permissions(const Call& call);
Async open_accessibility_settings(const Call& call);
Async open_microphone_settings(const Call& call);
Async open_input_monitoring_settings(const Call& call);
void restart_app(const Call& call);

}  // namespace orvane::bootstrap::invoke::bodies
