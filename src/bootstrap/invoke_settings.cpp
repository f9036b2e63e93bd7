/*
 * Serves the settings, shortcut, dock and recorder panel commands. A typical body converts its
 * arguments, takes the managed state and passes both to a command function, whose failure text
 * becomes the rejection. Some changes get only the settings store; others get the whole state. The
 * panel bodies act on the app handle and need no state.
 */
#include "application/services/settings_service.hpp"
#include "application/services/shortcut_binding_registration.hpp"
#include "application/state/app_state.hpp"
#include "bootstrap/invoke_bodies.hpp"
#include "commands/floating_text.hpp"
#include "commands/recorder_panel.hpp"
#include "commands/server.hpp"
#include "commands/settings.hpp"
#include "commands/shortcut_setting.hpp"
#include "core/json/writer.hpp"

namespace orvane::bootstrap::invoke::bodies {

namespace settings = ::orvane::commands::settings;
namespace settings_service = application::services::settings_service;

void get_settings(const Call& call) {
    const auto state = call.state();
    // The command returns finished JSON text, so it goes out without being encoded again.
    call.resolve_json(settings::get_settings(state->settings));
}

void get_shortcut_registration(const Call& call) {
    // Read through the app handle alone, so the answer does not depend on a managed AppState.
    call.resolve_json(core::json::to_compact(
        application::services::shortcut_binding::registration(*call.app())->payload()));
}

void set_server_url(const Call& call) {
    const std::string url = call.text("url");
    const auto state = call.state();
    // Gets the whole state rather than just the settings store, as do the audio encoding and input
    // device changes below.
    call.answer(::orvane::commands::server::set_server_url(*state, url));
}

void set_asr_language(const Call& call) {
    const std::string language = call.text("language");
    const auto state = call.state();
    // The language text is passed on unchecked; whether it is accepted is decided by the command,
    // and a refusal comes back as its message.
    call.answer(settings::set_asr_language(state->settings, language));
}

void set_ui_language(const Call& call) {
    const std::string language = call.text("language");
    const auto state = call.state();
    call.answer(settings::set_ui_language(state->settings, language));
}

void set_audio_encoding(const Call& call) {
    const std::string encoding = call.text("encoding");
    const auto state = call.state();
    call.answer(settings_service::set_audio_encoding(*state, encoding));
}

void set_auto_punctuation(const Call& call) {
    // Required: a missing `enabled` is rejected rather than read as false.
    const bool enabled = call.boolean("enabled");
    const auto state = call.state();
    call.answer(settings::set_auto_punctuation(state->settings, enabled));
}

void set_recording_mode(const Call& call) {
    const std::string mode = call.text("mode");
    const auto state = call.state();
    call.answer(settings::set_recording_mode(state->settings, mode));
}

void set_show_in_dock(const Call& call) {
    const bool enabled = call.boolean("enabled");
    const auto state = call.state();
    // The handle is part of the command's arguments; no window changes here.
    (void)call.app();
    call.answer(settings::set_show_in_dock(state->settings, enabled));
}

void set_show_text_in_floating_window(const Call& call) {
    const bool enabled = call.boolean("enabled");
    const auto state = call.state();
    // Has no result to look at, so null is answered once it returns.
    settings::set_show_text_in_floating_window(*call.app(), state->settings, enabled);
    call.resolve_null();
}

void set_input_device(const Call& call) {
    // Missing and null both arrive as an empty optional, so the service cannot tell them apart. An
    // empty string is a value and stays distinct from them.
    std::optional<std::string> device_name = call.optional_text("deviceName");
    const auto state = call.state();
    call.answer(settings_service::set_input_device(*state, std::move(device_name)));
}

void set_provider_preferences(const Call& call) {
    // Taken before the arguments, unlike in the neighbouring bodies: if the state is missing and
    // aiProvider has the wrong type, the state is what gets reported.
    const auto state = call.state();
    std::optional<std::string> ai_provider = call.optional_text("aiProvider");
    std::optional<std::string> ai_model = call.optional_text("aiModel");
    std::optional<std::string> asr_provider = call.optional_text("asrProvider");
    // All three are converted before this call, so one bad value leaves the settings unchanged.
    // With only aiModel sent, the other two are passed as empty optionals.
    call.answer(settings::set_provider_preferences(state->settings, std::move(ai_provider),
                                                   std::move(ai_model), std::move(asr_provider)));
}

void show_recorder_panel(const Call& call) {
    call.app()->show_main_window();
    call.resolve_null();
}

void hide_recorder_panel(const Call& call) {
    call.app()->hide_main_window();
    call.resolve_null();
}

void set_recorder_panel_top_left(const Call& call) {
    // x is taken before y, so a call lacking both is rejected for x. Neither is range-checked
    // here.
    const double x = call.number("x");
    const double y = call.number("y");
    call.answer(::orvane::commands::recorder_panel::set_recorder_panel_top_left(*call.app(), x, y));
}

Async set_shortcut(const Call& call) {
    std::string shortcut = call.text("shortcut");
    auto state = call.state();
    // The coroutine needs its own copy to move from, since app() gives only a const reference.
    platform::AppHandlePtr app = call.app();
    // The answer waits for the command to finish, so success is not reported while the change is
    // still under way.
    call.answer(co_await commands::settings::set_shortcut(std::move(app), std::move(state),
                                                          std::move(shortcut)));
}

}  // namespace orvane::bootstrap::invoke::bodies
