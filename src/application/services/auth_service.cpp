#include "application/services/auth_service.hpp"

#include "api_client/api_client.hpp"
#include "application/services/tray_menu.hpp"
#include "application/state/app_state.hpp"
#include "events/emit.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::application::services::auth_service {

boost::asio::awaitable<token_storage::SignIn> ensure_token_loaded(const state::AppState& state) {
    const auto& tokens = *state.token_storage;
    // Taken before the token: should a log out and another sign-in come in
    // between, the call carries the newer token but names the older sign-in,
    // so a rejection signs nobody out rather than the newer user.
    const token_storage::SignIn sign_in = tokens.sign_in();
    std::optional<std::string> current = co_await state.api_client->get_access_token();
    if (current) co_return sign_in;
    // The store is read under the cell's lock: a token read before a logout
    // and written after it would put the signed-out user's token back.
    co_await state.api_client->fill_access_token([&tokens] { return tokens.get_access_token(); });
    co_return sign_in;
}

boost::asio::awaitable<void> handle_auth_invalid(platform::AppHandle& app,
                                                 const state::AppState& state,
                                                 application::services::TrayMenu& tray,
                                                 token_storage::SignIn sign_in) {
    // The store before the cell (see ensure_token_loaded). A sign-in that
    // began since keeps its tokens, and the client keeps its token.
    if (!state.token_storage->clear_tokens(sign_in)) co_return;
    co_await state.api_client->clear_access_token();
    events::emit_auth_changed(app, false, std::nullopt);
    tray.refresh_tray_menu(app, *state.token_storage, *state.settings);
}

boost::asio::awaitable<std::string> settle_rest_failure(platform::AppHandle& app,
                                                        const state::AppState& state,
                                                        application::services::TrayMenu& tray,
                                                        token_storage::SignIn sign_in,
                                                        std::string error) {
    if (error.rfind(api_client::kAuthInvalidPrefix, 0) != 0) co_return error;
    co_await handle_auth_invalid(app, state, tray, sign_in);
    co_return error.substr(api_client::kAuthInvalidPrefix.size());
}

}  // namespace orvane::application::services::auth_service
