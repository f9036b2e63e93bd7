#pragma once

// Bodies of the user-data commands: each reads one record of the signed-in
// user from the service and answers it unchanged. The stored token is handed
// to the REST client first; rejected credentials (401/403) sign the user out
// before the command fails with the text after "AUTH_INVALID:". Nothing is
// cached, retried or stored locally.

#include <boost/asio/awaitable.hpp>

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

namespace orvane::commands::user {

using State = application::state::AppState;

boost::asio::awaitable<core::Result<records::UserInfo>> get_user_profile(
    platform::AppHandle& app, const State& state, application::services::TrayMenu& tray);
boost::asio::awaitable<core::Result<records::QuotaInfo>> get_user_quota(
    platform::AppHandle& app, const State& state, application::services::TrayMenu& tray);
boost::asio::awaitable<core::Result<records::AvailableModelsResponse>> get_available_models(
    platform::AppHandle& app, const State& state, application::services::TrayMenu& tray);
// The server's preferences; the local settings are not touched.
boost::asio::awaitable<core::Result<records::UserPreferenceResponse>> get_user_preferences(
    platform::AppHandle& app, const State& state, application::services::TrayMenu& tray);

}  // namespace orvane::commands::user
