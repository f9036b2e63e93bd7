#include "commands/auth.hpp"

#include <memory>
#include <utility>

#include "api_client/api_client.hpp"
#include "application/services/connection_slot.hpp"
#include "application/services/tray_menu.hpp"
#include "application/state/app_state.hpp"
#include "commands/account_validation.hpp"
#include "core/logging/logging.hpp"
#include "core/text/escape.hpp"
#include "core/unicode.hpp"
#include "events/emit.hpp"
#include "network/websocket_client.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::commands::auth {

namespace {

namespace asio = boost::asio;
using records::LoginResponse;

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::commands::auth");
    return logger;
}

// The typed address may carry line breaks at its ends (they are trimmed for
// the checks only); a log line must not break with it.
std::string loggable(std::string_view email) { return core::text::escape_controls(email); }

std::optional<std::string> validate(std::string_view email, std::string_view password) {
    if (auto message = validate_email(email)) return message;
    return validate_password(password);
}

// The answer as the page receives it: the tokens stay with the token store
// and the REST client, never in web content.
LoginResponse without_tokens(LoginResponse response) {
    response.access_token.clear();
    response.refresh_token.clear();
    return response;
}

// Keeps a login's or registration's answer in the token store while the
// sign-in `sign_in` is still current; the REST client then takes the access
// token in the same step.
api_client::Adopt keep_in_store(const application::state::AppState& state,
                                token_storage::SignIn sign_in, std::string email) {
    return
        [tokens = state.token_storage, sign_in, email = std::move(email)](const LoginResponse& r) {
            return tokens->save_tokens(sign_in, r.access_token, r.refresh_token, email);
        };
}

// A kept sign-in becomes current in the tray and the windows. Nothing here
// can fail the command.
void announce(platform::AppHandle& app, const application::state::AppState& state,
              application::services::TrayMenu& tray, const std::string& email, bool log_steps) {
    if (log_steps) log()->info("Tokens saved, emitting auth-changed event");
    tray.refresh_tray_menu(app, *state.token_storage, *state.settings);
    events::emit_auth_changed(app, true, email);
}

}  // namespace

asio::awaitable<core::Result<LoginResponse>> login(platform::AppHandle& app,
                                                   const application::state::AppState& state,
                                                   application::services::TrayMenu& tray,
                                                   std::string email, std::string password) {
    if (auto message = validate(email, password)) co_return core::fail(std::move(*message));
    log()->info("Login attempt for: {}", loggable(core::unicode::trim(email)));

    // From here on, what an earlier sign-in still has in flight is not kept.
    const token_storage::SignIn sign_in = state.token_storage->begin_sign_in();
    // (Named: a temporary inside a co_await expression is destroyed twice by g++ 12.)
    api_client::Adopt adopt = keep_in_store(state, sign_in, email);
    auto answer = co_await state.api_client->login(email, password, std::move(adopt));
    if (!answer.ok()) co_return core::fail(answer.error());
    log()->info("Login successful for: {}", loggable(email));

    announce(app, state, tray, email, true);
    co_return without_tokens(std::move(answer).value());
}

asio::awaitable<core::Result<LoginResponse>> register_user(
    platform::AppHandle& app, const application::state::AppState& state,
    application::services::TrayMenu& tray, std::string email, std::string password) {
    if (auto message = validate(email, password)) co_return core::fail(std::move(*message));

    const token_storage::SignIn sign_in = state.token_storage->begin_sign_in();
    api_client::Adopt adopt = keep_in_store(state, sign_in, email);
    // The registration form has no name field.
    auto answer =
        co_await state.api_client->register_user(email, password, std::nullopt, std::move(adopt));
    if (!answer.ok()) co_return core::fail(answer.error());

    announce(app, state, tray, email, false);
    co_return without_tokens(std::move(answer).value());
}

asio::awaitable<void> logout(platform::AppHandle& app, const application::state::AppState& state,
                             application::services::TrayMenu& tray) {
    // The sign-in ends before the slot is emptied: a connect stores its
    // client only while its sign-in is current, so one still on its way
    // either stored it already (and it is closed here) or stores nothing.
    // The store before the cell: a token fill reads the store under the
    // cell's lock (auth_service::ensure_token_loaded).
    state.token_storage->clear_tokens();
    co_await state.api_client->clear_access_token();

    auto emptied = co_await application::services::connection_slot::empty_slot(*state.ws_client);
    // No lock is held while the Close frame goes out.
    if (emptied.client) co_await emptied.client->disconnect();
    emptied.client.reset();

    tray.refresh_tray_menu(app, *state.token_storage, *state.settings);
    events::emit_auth_changed(app, false, std::nullopt);
}

nlohmann::ordered_json get_auth_state(const application::state::AppState& state) {
    const token_storage::TokenStorage& tokens = *state.token_storage;
    // Three separate reads, each under the store's own lock.
    const bool has_token = tokens.has_token();
    const std::optional<std::string> email = tokens.user_email();
    const bool keyring_available = tokens.keyring_available();

    log()->info("get_auth_state: has_token={}, email={}, keyring_available={}", has_token,
                core::text::debug_optional(email), keyring_available);

    nlohmann::ordered_json answer;
    answer["isLoggedIn"] = has_token;
    answer["email"] = email ? nlohmann::ordered_json(*email) : nlohmann::ordered_json(nullptr);
    answer["keyringAvailable"] = keyring_available;
    return answer;
}

}  // namespace orvane::commands::auth
