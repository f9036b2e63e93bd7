// The heartbeat watchdog: it waits for the client in the slot to lose its
// link (its connected flag going false) or to go, then looks at the slot
// again; a client found there not connected is given up at once: the slot is
// emptied and the connection reported as disconnected. It never talks to the
// server, never reconnects, and runs nothing while the connection lives.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>

#include "network/connection_slot.hpp"
#include "platform/app.hpp"

namespace orvane::infra::network {

struct HeartbeatTiming {
    // How long a client found not connected is left in the slot before it is
    // looked at once more and given up. None in the program; tests that study
    // a dead client left in the slot set a long one.
    std::chrono::steady_clock::duration give_up_delay = std::chrono::steady_clock::duration::zero();
};

// Starts the watchdog unless one is running (the flag is set here, before the
// task first runs, and cleared when the task ends).
void spawn_heartbeat_watchdog(
    const boost::asio::any_io_executor& executor,
    std::shared_ptr<orvane::network::WsClientSlot> ws_client,
    std::shared_ptr<orvane::network::ConnectionStateLock> connection_state,
    std::shared_ptr<std::atomic<bool>> heartbeat_running, platform::AppHandlePtr app,
    HeartbeatTiming timing = {});

// The task body.
boost::asio::awaitable<void> heartbeat_watchdog(
    std::shared_ptr<orvane::network::WsClientSlot> ws_client,
    std::shared_ptr<orvane::network::ConnectionStateLock> connection_state,
    std::shared_ptr<std::atomic<bool>> heartbeat_running, platform::AppHandlePtr app,
    HeartbeatTiming timing);

}  // namespace orvane::infra::network
