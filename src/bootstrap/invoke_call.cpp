/*
 * Words the rejection texts and does the lookups behind the accessors of Call. A payload lookup or
 * state request that cannot be met throws Rejection with the finished text, so a command body
 * needs no checks of its own.
 */
#include "bootstrap/invoke_call.hpp"

#include <fmt/format.h>

#include "application/state/app_state.hpp"

namespace orvane::bootstrap::invoke {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Used as the reason inside invalid_args_text: key `id` gives "invalid args `id` for command `c`:
// command c missing required key id".
std::string missing_key_reason(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
    return fmt::format(
        "command {} expected a value for key {} but the IPC call used a bytes payload", command,
        key);
}

std::string state_not_managed_text(std::string_view key, std::string_view command) {
    return fmt::format(
        "state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
        "this command",
        key, command);
}

// The pointer leads into the Call's own payload and is valid no longer than that. A member holding
// JSON null still gives a non-null pointer.
const nlohmann::json* Call::member(std::string_view key) const {
    const nlohmann::json& payload = call_.payload;
    // Tested before is_object(), otherwise bytes would be reported as a missing key.
    if (payload.is_binary()) {
        throw Rejection(invalid_args_text(key, command(), bytes_payload_reason(command(), key)));
    }
    if (!payload.is_object()) return nullptr;
    const auto found = payload.find(key);
    return found == payload.end() ? nullptr : &*found;
}

std::shared_ptr<application::state::AppState> Call::state() const {
    std::shared_ptr<application::state::AppState> managed;
    // Without an app handle, managed stays empty and the same rejection follows.
    if (call_.app) managed = call_.app->state<application::state::AppState>();
    if (!managed) throw Rejection(state_not_managed_text("state", command()));
    return managed;
}

}  // namespace orvane::bootstrap::invoke
