#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace orvane::platform {
class AppHandle;
}
namespace orvane::application::state {
struct AppState;
}
namespace orvane::application::services {
class TrayMenu;
}

namespace orvane::commands::vocabulary {

// `sync_vocabulary`: sends every local entry with the last sync time, merges
// the service's answer into the store and remembers its sync_time. Answers
// {"count","success","sync_time"} (keys ascending). A refusal of the
// credentials (401/403) signs the user out first; no failure changes the
// store or vocabulary_sync.json. Never retries, never refreshes the token.
boost::asio::awaitable<core::Result<nlohmann::json>> sync_vocabulary(
    platform::AppHandle& app, const application::state::AppState& state,
    application::services::TrayMenu& tray);

}  // namespace orvane::commands::vocabulary
