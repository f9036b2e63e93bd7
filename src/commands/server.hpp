#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "application/state/app_state.hpp"

// Body of the server command.
namespace orvane::commands::server {

// GET {base}/api/health within 5 s: true for a 2xx answer.
boost::asio::awaitable<bool> health_check(std::shared_ptr<application::state::AppState> state);

}  // namespace orvane::commands::server
