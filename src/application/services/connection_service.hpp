// Opens the program's one WebSocket connection to the speech service and
// publishes it in AppState: token check and refresh, one retry after an
// upgrade refused with 403, the connection-state events of every step, and
// the message handler and heartbeat watchdog of each new connection.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "application/state/app_state.hpp"
#include "core/result.hpp"
#include "infra/network/heartbeat.hpp"
#include "network/websocket_client.hpp"
#include "platform/app.hpp"

namespace orvane::application::services::connection_service {

// What the program leaves at its defaults and tests shorten or point at their
// own CA. The url of `websocket` is always replaced by the endpoint.
struct ConnectTuning {
    network::WebSocketConfig websocket;
    infra::network::HeartbeatTiming heartbeat;
};

// "Connected" or "Already connected", or the user-facing error text.
boost::asio::awaitable<core::Result<std::string>> connect(platform::AppHandlePtr app,
                                                          std::shared_ptr<state::AppState> state,
                                                          ConnectTuning tuning = {});

// What the heartbeat watchdog of each connection does with a client it
// judges dead (an infra::network::HeartbeatGiveUp): the client `judge` picks
// is taken out of the slot, its given_up mark left alone, and "disconnected"
// is set and emitted after the slot's lock. Returns whether the slot still
// holds a client it left there.
boost::asio::awaitable<bool> heartbeat_give_up(network::WsClientSlot& slot,
                                               network::ConnectionStateLock& connection_state,
                                               platform::AppHandle& app,
                                               const infra::network::HeldJudgement& judge);

// The endpoint for a WebSocket base address: base + "/api/ws".
std::string ws_endpoint_url(std::string_view base);

}  // namespace orvane::application::services::connection_service
