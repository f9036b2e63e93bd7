// The heartbeat watchdog: every few seconds it looks at the connected flag of
// the client in the slot; at the second miss in a row it empties the slot and
// reports the connection as disconnected. It never talks to the server and
// never reconnects.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "application/state/app_state.hpp"
#include "platform/app.hpp"

namespace orvane::infra::network {

struct HeartbeatTiming {
    // A fresh sleep before every check (not a fixed-rate timer).
    std::chrono::steady_clock::duration interval = std::chrono::seconds(3);
    std::uint32_t miss_threshold = 2;
};

// Starts the watchdog unless one is running (the flag is set here, before the
// task first runs, and cleared when the task ends).
void spawn_heartbeat_watchdog(const boost::asio::any_io_executor& executor,
                              std::shared_ptr<application::state::WsClientSlot> ws_client,
                              std::shared_ptr<application::state::ConnectionStateLock> connection_state,
                              std::shared_ptr<std::atomic<bool>> heartbeat_running, platform::AppHandlePtr app,
                              HeartbeatTiming timing = {});

// The task body.
boost::asio::awaitable<void> heartbeat_watchdog(std::shared_ptr<application::state::WsClientSlot> ws_client,
                                                std::shared_ptr<application::state::ConnectionStateLock> connection_state,
                                                std::shared_ptr<std::atomic<bool>> heartbeat_running,
                                                platform::AppHandlePtr app, HeartbeatTiming timing);

}  // namespace orvane::infra::network
