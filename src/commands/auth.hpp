#pragma once

// Bodies of the account commands: sign-in, registration, sign-out and the
// login state. The e-mail is checked in trimmed form but sent, stored and
// announced exactly as typed.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "records/account_records.hpp"

namespace orvane::platform {
class AppHandle;
}
namespace orvane::application::state {
struct AppState;
}
namespace orvane::application::services {
class TrayMenu;
}

namespace orvane::commands::auth {

// `login`: validates, begins a new sign-in (what an earlier one still has in
// flight is no longer kept), signs in with the service, then makes the sign-in
// current in the token store and the REST client in one step, the tray and
// the windows (`auth-changed`). A failure changes nothing; neither does an
// answer that comes after a log out or a newer sign-in (it fails). The answer keeps the service's
// shape but carries empty strings for both tokens: they stay in this process.
boost::asio::awaitable<core::Result<records::LoginResponse>> login(
    platform::AppHandle& app, const application::state::AppState& state,
    application::services::TrayMenu& tray, std::string email, std::string password);

// `register`: as login, through the registration call, and without log lines
// of its own.
boost::asio::awaitable<core::Result<records::LoginResponse>> register_user(
    platform::AppHandle& app, const application::state::AppState& state,
    application::services::TrayMenu& tray, std::string email, std::string password);

// `logout`, local only and in this order: clears the token store and the REST
// client's token, takes the client out of its slot and disconnects it, rebuilds
// the tray and emits `auth-changed` (signed out). The sign-in ends before the
// slot is emptied so that a connect still on its way stores no client. The reported connection
// state is left to the message handler that ends with the closed socket.
boost::asio::awaitable<void> logout(platform::AppHandle& app,
                                    const application::state::AppState& state,
                                    application::services::TrayMenu& tray);

// `get_auth_state`: {"isLoggedIn","email","keyringAvailable"} from what the
// token store holds in memory; expiry is not looked at. Never a token.
nlohmann::ordered_json get_auth_state(const application::state::AppState& state);

}  // namespace orvane::commands::auth
