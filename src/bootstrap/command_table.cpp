/*
 * Maps the command names a page can call to the functions that answer them. Each row is built by
 * one of two small helpers, which fix its mode and put the function in the matching slot. The
 * dispatcher looks a name up with `find_command`, asks the row whether it is wired, and then calls
 * the slot its mode names. The array is a compile-time constant, so lookups from several threads
 * need no lock.
 */
#include "bootstrap/command_table.hpp"

#include <array>

#include "bootstrap/invoke_recording.hpp"

namespace orvane::bootstrap::invoke {

namespace {

namespace b = bodies;

// Fills the synchronous slot and leaves the other null, so mode and slot cannot disagree;
// `wired()` looks only at the slot its mode names. The parameter type guards the choice: a
// coroutine body returns `Async`, not void, and does not compile here.
constexpr CommandRow sync(std::string_view name, SyncBody body = nullptr) {
    return {name, Mode::Sync, body, nullptr};
}
// The counterpart for coroutine bodies. With the default null body the row still exists and
// `find_command` still returns it, but `wired()` is false and the dispatcher turns the name down.
constexpr CommandRow async(std::string_view name, AsyncBody body = nullptr) {
    return {name, Mode::Async, nullptr, body};
}

// Rows without a body still wait for theirs (see CommandRow).
constexpr std::array kCommands = {
    // Recording and dictation.
    async("start_recording", b::start_recording),
    async("stop_recording", b::stop_recording),
    async("get_recording_state", b::get_recording_state),
    async("insert_text", b::insert_text),
    sync("get_input_devices", b::get_input_devices),
    async("start_fn_key_monitor", b::start_fn_key_monitor),
    async("stop_fn_key_monitor", b::stop_fn_key_monitor),
    async("get_fn_key_state", b::get_fn_key_state),
    async("is_fn_key_available", b::is_fn_key_available),

    // Server connection.
    async("connect_to_server", b::connect_to_server),
    async("disconnect_from_server", b::disconnect_from_server),
    async("check_connection", b::check_connection),
    async("get_connection_state", b::get_connection_state),
    async("health_check", b::health_check),

    // Account.
    async("login", b::login),
    async("register", b::register_user),
    async("logout", b::logout),
    async("get_auth_state", b::get_auth_state),
    async("get_user_profile", b::get_user_profile),
    async("get_user_quota", b::get_user_quota),
    async("get_available_models", b::get_available_models),
    async("get_user_preferences", b::get_user_preferences),
    async("update_user_preferences", b::update_user_preferences),

    // Application shell.
    async("check_permissions", b::check_permissions),
    async("open_accessibility_settings", b::open_accessibility_settings),
    async("open_microphone_settings", b::open_microphone_settings),
    async("open_input_monitoring_settings", b::open_input_monitoring_settings),
    sync("restart_app", b::restart_app),
    sync("get_vocabulary", b::get_vocabulary),
    sync("get_active_window", b::get_active_window),
    sync("set_shortcut_capture_enabled", b::set_shortcut_capture_enabled),
    sync("get_unsaved_stores", b::get_unsaved_stores),

    // Settings and the recorder panel.
    sync("get_settings", b::get_settings),
    sync("set_server_url", b::set_server_url),
    sync("set_asr_language", b::set_asr_language),
    sync("set_ui_language", b::set_ui_language),
    sync("set_audio_encoding", b::set_audio_encoding),
    sync("set_auto_punctuation", b::set_auto_punctuation),
    sync("set_recording_mode", b::set_recording_mode),
    sync("set_show_in_dock", b::set_show_in_dock),
    sync("set_show_text_in_floating_window", b::set_show_text_in_floating_window),
    async("set_shortcut", b::set_shortcut),
    sync("get_shortcut_registration", b::get_shortcut_registration),
    sync("set_input_device", b::set_input_device),
    sync("set_provider_preferences", b::set_provider_preferences),
    sync("show_recorder_panel", b::show_recorder_panel),
    sync("hide_recorder_panel", b::hide_recorder_panel),
    sync("set_recorder_panel_top_left", b::set_recorder_panel_top_left),

    // Vocabulary and history.
    sync("get_history", b::get_history),
    sync("get_history_metrics", b::get_history_metrics),
    sync("add_history_entry", b::add_history_entry),
    sync("delete_history_entry", b::delete_history_entry),
    sync("clear_history", b::clear_history),
    sync("get_vocabulary_by_category", b::get_vocabulary_by_category),
    sync("search_vocabulary", b::search_vocabulary),
    sync("add_vocabulary", b::add_vocabulary),
    sync("update_vocabulary", b::update_vocabulary),
    sync("delete_vocabulary", b::delete_vocabulary),
    sync("clear_vocabulary", b::clear_vocabulary),
    sync("batch_add_vocabulary", b::batch_add_vocabulary),
    sync("get_vocabulary_count", b::get_vocabulary_count),
    async("sync_vocabulary", b::sync_vocabulary),

    // Power modes.
    sync("get_apps", b::get_apps),
    sync("get_power_modes", b::get_power_modes),
    sync("get_power_mode", b::get_power_mode),
    sync("create_power_mode", b::create_power_mode),
    sync("update_power_mode", b::update_power_mode),
    sync("delete_power_mode", b::delete_power_mode),
    sync("set_default_power_mode", b::set_default_power_mode),
    sync("clear_default_power_mode", b::clear_default_power_mode),
    sync("toggle_power_mode_enabled", b::toggle_power_mode_enabled),
    sync("get_active_power_mode", b::get_active_power_mode),
    async("end_power_mode_session", b::end_power_mode_session),
};

}  // namespace

// A view of the constant array, which lives as long as the program, so the span can be kept
// without copying the rows.
std::span<const CommandRow> command_table() { return kCommands; }

// Scans the rows in table order and returns the first match, so a second row with the same name
// would never be reached. The pointer leads into the constant array and stays valid until the
// program ends.
const CommandRow* find_command(std::string_view name) {
    // The length decides first; bytes are compared only against names of that length.
    for (const CommandRow& row : kCommands) {
        // Looking up "get_history" (11 characters) passes over "start_recording" (15) on length
        // alone, compares bytes with "insert_text" (also 11) and goes on to its own row. A prefix
        // does not match: "get_power_mode" has 14 characters, "get_power_modes" 15.
        if (row.name.size() == name.size() && row.name == name) return &row;
    }
    return nullptr;
}

}  // namespace orvane::bootstrap::invoke
