#include "application/services/auth_service.hpp"

#include "api_client/api_client.hpp"
#include "application/state/app_state.hpp"
#include "bootstrap/tray_menu.hpp"
#include "events/emit.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::application::services::auth_service {

boost::asio::awaitable<void> ensure_token_loaded(const state::AppState& state) {
    std::optional<std::string> current = co_await state.api_client->get_access_token();
    if (current) co_return;
    // The store is read under the cell's lock: a token read before a logout
    // and written after it would put the signed-out user's token back.
    const auto& tokens = *state.token_storage;
    co_await state.api_client->fill_access_token([&tokens] { return tokens.get_access_token(); });
}

boost::asio::awaitable<void> handle_auth_invalid(platform::AppHandle& app, const state::AppState& state,
                                                 bootstrap::TrayMenu& tray) {
    // The store before the cell (see ensure_token_loaded).
    state.token_storage->clear_tokens();
    co_await state.api_client->clear_access_token();
    events::emit_auth_changed(app, false, std::nullopt);
    tray.refresh_tray_menu(app, *state.token_storage, *state.settings);
}

boost::asio::awaitable<std::string> settle_rest_failure(platform::AppHandle& app, const state::AppState& state,
                                                        bootstrap::TrayMenu& tray, std::string error) {
    if (error.rfind(api_client::kAuthInvalidPrefix, 0) != 0) co_return error;
    co_await handle_auth_invalid(app, state, tray);
    co_return error.substr(api_client::kAuthInvalidPrefix.size());
}

}  // namespace orvane::application::services::auth_service
