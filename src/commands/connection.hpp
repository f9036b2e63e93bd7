#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "application/services/connection_service.hpp"
#include "application/state/app_state.hpp"
#include "core/result.hpp"
#include "platform/app.hpp"

// Bodies of the connection commands; none takes an argument from the user
// interface, and only connect_to_server can reject.
namespace orvane::commands::connection {

using StatePtr = std::shared_ptr<application::state::AppState>;

// "Connected" or "Already connected"; the connection service's error text otherwise.
boost::asio::awaitable<core::Result<std::string>> connect_to_server(
    StatePtr state, platform::AppHandlePtr app,
    application::services::connection_service::ConnectTuning tuning = {});
// Whether the slot holds a client (its connected flag is not consulted).
boost::asio::awaitable<bool> check_connection(StatePtr state);
// Empties the slot, disconnects that client, reports nothing by event.
boost::asio::awaitable<void> disconnect_from_server(StatePtr state);
// {"state": ...} with "attempt" only when reconnecting and "message" only when failed.
boost::asio::awaitable<nlohmann::ordered_json> get_connection_state(StatePtr state);

}  // namespace orvane::commands::connection
