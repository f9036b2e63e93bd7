/*
 * Serves the power mode commands on the store held in the managed state. The command functions
 * write their own JSON for modes, so that text is passed on as it is; resolve() would encode it
 * again as a quoted string. Changes that can fail answer with their error text instead.
 */
#include "application/state/app_state.hpp"
#include "bootstrap/invoke_bodies.hpp"
#include "commands/power_mode.hpp"
#include "power_mode/power_mode_records.hpp"

namespace orvane::bootstrap::invoke::bodies {

namespace power_mode = ::orvane::commands::power_mode;
using ::orvane::power_mode::PowerModeConfig;

// Takes no state, so it answers even when no AppState is managed.
void get_apps(const Call& call) { call.resolve_json(power_mode::get_apps()); }

void get_power_modes(const Call& call) {
    const auto state = call.state();
    call.resolve_json(power_mode::get_power_modes(state->power_modes));
}

void get_power_mode(const Call& call) {
    const std::string id = call.text("id");
    const auto state = call.state();
    // The id is not checked here and there is no rejection path for an unknown one: whatever text
    // the command returns is the answer.
    call.resolve_json(power_mode::get_power_mode(state->power_modes, id));
}

void create_power_mode(const Call& call) {
    std::string name = call.text("name");
    std::string emoji = call.text("emoji");
    std::optional<std::string> icon = call.optional_text("icon");
    const auto state = call.state();
    call.answer_text(power_mode::create_power_mode(state->power_modes, std::move(name),
                                                   std::move(emoji), std::move(icon)));
}

void update_power_mode(const Call& call) {
    // The whole object is converted at once, so a fault in any of its fields is rejected under the
    // key `config`, before the store is reached.
    PowerModeConfig config = call.required<PowerModeConfig>("config");
    const auto state = call.state();
    call.answer_text(power_mode::update_power_mode(state->power_modes, std::move(config)));
}

void delete_power_mode(const Call& call) {
    const std::string id = call.text("id");
    const auto state = call.state();
    // Success carries no value and is answered as null, unlike the toggle below, which returns
    // JSON text.
    call.answer(power_mode::delete_power_mode(state->power_modes, id));
}

void set_default_power_mode(const Call& call) {
    const std::string id = call.text("id");
    const auto state = call.state();
    call.answer(power_mode::set_default_power_mode(state->power_modes, id));
}

void clear_default_power_mode(const Call& call) {
    const auto state = call.state();
    call.answer(power_mode::clear_default_power_mode(state->power_modes));
}

void toggle_power_mode_enabled(const Call& call) {
    const std::string id = call.text("id");
    const auto state = call.state();
    call.answer_text(power_mode::toggle_power_mode_enabled(state->power_modes, id));
}

void get_active_power_mode(const Call& call) {
    const auto state = call.state();
    call.resolve_json(power_mode::get_active_power_mode(state->power_modes));
}

Async end_power_mode_session(const Call& call) {
    const auto state = call.state();
    const auto& app = call.app();
    // The references stay valid because the local state pointer and the Call both outlive this
    // call.
    call.answer(power_mode::end_power_mode_session(*state, *app));
    // Nothing is awaited; co_return is what makes this body a coroutine, as its Async return type
    // needs.
    co_return;
}

}  // namespace orvane::bootstrap::invoke::bodies
