#pragma once

// Body of `update_user_preferences`: the new model preferences go to the
// service, and the values the service answers are mirrored in the settings.

#include <boost/asio/awaitable.hpp>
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

namespace orvane::commands::user {

// Sends only the given members (none: `{}`). On an answer, each of the three
// settings is set from the answer with its own setter, a member without a
// value clearing it; on any failure the settings stay as they were. Rejected
// credentials sign the user out first.
boost::asio::awaitable<core::Result<records::UserPreferenceResponse>> update_user_preferences(
    platform::AppHandle& app, const application::state::AppState& state,
    application::services::TrayMenu& tray, std::optional<std::string> preferred_ai_provider,
    std::optional<std::string> preferred_ai_model,
    std::optional<std::string> preferred_asr_provider);

}  // namespace orvane::commands::user
