#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "application/state/app_state.hpp"
#include "core/result.hpp"

// Bodies of the server commands.
namespace orvane::commands::server {

// GET {base}/api/health within 5 s: true for a 2xx answer.
boost::asio::awaitable<bool> health_check(std::shared_ptr<application::state::AppState> state);

// `set_server_url`: the checked URL is stored and handed to the REST client
// before the command answers, so no later request (a sign-in with its
// password) still goes to the old server. A refused URL changes neither.
core::Result<void> set_server_url(const application::state::AppState& state,
                                  const std::string& url);

}  // namespace orvane::commands::server
