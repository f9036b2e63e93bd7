// The heartbeat watchdog: it waits for the client in the slot to lose its
// link (its connected flag going false) or to go, then looks at the slot
// again; a client found there not connected is given up at once: the slot is
// emptied and the connection reported as disconnected. It never talks to the
// server, never reconnects, and runs nothing while the connection lives.
//
// How a client is given up is the spawner's, handed in as a HeartbeatGiveUp:
// emptying the slot and reporting the connection belong to the layer that
// owns the connection's records.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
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

// The watchdog's judgement of the client the slot holds, asked under the
// slot's lock; true gives that client up.
using HeldJudgement = std::function<bool(orvane::network::WebSocketClient&)>;

// Takes the client out of the slot if `judge` picks it, leaving its given_up
// mark alone, then sets and emits "disconnected" after the slot's lock.
// Returns whether the slot still holds a client it left there. Everything it
// needs comes with each call: the watchdog holds the application only
// between two waits, so the function must not hold it either.
using HeartbeatGiveUp = std::function<boost::asio::awaitable<bool>(
    orvane::network::WsClientSlot& slot, orvane::network::ConnectionStateLock& connection_state,
    platform::AppHandle& app, const HeldJudgement& judge)>;

// Starts the watchdog unless one is running (the flag is set here, before the
// task first runs, and cleared when the task ends).
void spawn_heartbeat_watchdog(
    const boost::asio::any_io_executor& executor,
    std::shared_ptr<orvane::network::WsClientSlot> ws_client,
    std::shared_ptr<orvane::network::ConnectionStateLock> connection_state,
    std::shared_ptr<std::atomic<bool>> heartbeat_running, platform::AppHandlePtr app,
    HeartbeatGiveUp give_up, HeartbeatTiming timing = {});

// The task body.
boost::asio::awaitable<void> heartbeat_watchdog(
    std::shared_ptr<orvane::network::WsClientSlot> ws_client,
    std::shared_ptr<orvane::network::ConnectionStateLock> connection_state,
    std::shared_ptr<std::atomic<bool>> heartbeat_running, platform::AppHandlePtr app,
    HeartbeatGiveUp give_up, HeartbeatTiming timing);

}  // namespace orvane::infra::network
