#pragma once

// Ties the REST client to the token store: gives the client the stored token
// before an authenticated call, and signs the user out everywhere when the
// service rejects the credentials.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "token_storage/token_storage.hpp"

namespace orvane::platform {
class AppHandle;
}
namespace orvane::application::state {
struct AppState;
}
namespace orvane::application::services {
class TrayMenu;
}

namespace orvane::application::services::auth_service {

// When the REST client holds no access token, hands it the token store's
// cached one (if any). The expiry is not examined; the server decides.
// Answers the sign-in the call about to be made speaks for, which names it
// when its credentials are rejected.
boost::asio::awaitable<token_storage::SignIn> ensure_token_loaded(const state::AppState& state);

// Rejected credentials of the sign-in `sign_in`: while it is still current,
// clears the token store and the client's token, emits `auth-changed`
// (signed out, no e-mail) and rebuilds the tray menu. A rejection that comes
// after a log out or a newer sign-in changes nothing. An open WebSocket
// connection is left as it is. Never fails.
boost::asio::awaitable<void> handle_auth_invalid(platform::AppHandle& app,
                                                 const state::AppState& state,
                                                 application::services::TrayMenu& tray,
                                                 token_storage::SignIn sign_in);

// The credentials-rejected convention for a failed authenticated REST call
// made by the sign-in `sign_in`: a text beginning with "AUTH_INVALID:" signs
// that sign-in out and yields the text after the prefix; any other text is
// passed on unchanged.
boost::asio::awaitable<std::string> settle_rest_failure(platform::AppHandle& app,
                                                        const state::AppState& state,
                                                        application::services::TrayMenu& tray,
                                                        token_storage::SignIn sign_in,
                                                        std::string error);

}  // namespace orvane::application::services::auth_service
