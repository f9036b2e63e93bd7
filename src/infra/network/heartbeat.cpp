#include "infra/network/heartbeat.hpp"

#include <boost/asio/this_coro.hpp>
#include <optional>

#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"
#include "core/runtime/socket_thread.hpp"
#include "network/websocket_client.hpp"

namespace orvane::infra::network {

namespace rt = core::runtime;
using orvane::network::ConnectionStateLock;
using orvane::network::WsClientSlot;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::infra::network::heartbeat");
    return logger;
}

// Clears the running flag however the task ends.
struct RunningGuard {
    std::shared_ptr<std::atomic<bool>> flag;
    ~RunningGuard() { flag->store(false); }
};

}  // namespace

void spawn_heartbeat_watchdog(const boost::asio::any_io_executor& executor,
                              std::shared_ptr<WsClientSlot> ws_client,
                              std::shared_ptr<ConnectionStateLock> connection_state,
                              std::shared_ptr<std::atomic<bool>> heartbeat_running,
                              platform::AppHandlePtr app, HeartbeatGiveUp give_up,
                              HeartbeatTiming timing) {
    bool expected = false;
    if (!heartbeat_running->compare_exchange_strong(expected, true)) {
        log()->debug("Heartbeat watchdog already running, skip spawn");
        return;
    }
    // On the socket thread, beside the connection it watches: the end of a
    // link, which the reader sees there, wakes that one thread, not the
    // pool's.
    rt::spawn(rt::socket_executor(executor),
              [ws_client = std::move(ws_client), connection_state = std::move(connection_state),
               heartbeat_running = std::move(heartbeat_running), app = std::move(app),
               give_up = std::move(give_up), timing]() mutable -> boost::asio::awaitable<void> {
                  // Moved, not copied: the captures last as long as the task.
                  // The task is named before it is awaited: g++ 12 destroys a
                  // temporary made in a co_await expression twice, and the
                  // function is passed by value.
                  auto watchdog = heartbeat_watchdog(
                      std::move(ws_client), std::move(connection_state),
                      std::move(heartbeat_running), std::move(app), std::move(give_up), timing);
                  co_await std::move(watchdog);
              });
}

boost::asio::awaitable<void> heartbeat_watchdog(
    std::shared_ptr<WsClientSlot> ws_client, std::shared_ptr<ConnectionStateLock> connection_state,
    std::shared_ptr<std::atomic<bool>> heartbeat_running, platform::AppHandlePtr app,
    HeartbeatGiveUp give_up, HeartbeatTiming timing) {
    const RunningGuard guard{std::move(heartbeat_running)};
    const auto executor = co_await boost::asio::this_coro::executor;
    // The application is held only between two waits: the watchdog waits on
    // a channel of the client, which the application holds, and an exit
    // while connected leaves it waiting.
    const std::weak_ptr<platform::AppHandle> weak_app = app;
    app.reset();
    // A dead client already waited for once (give_up_delay).
    bool waited = false;
    for (;;) {
        // One hold of the slot for the whole judgement: the client that is
        // given up (and named in the warning) is the one the slot still
        // holds, never one a newer connection has put there meanwhile.
        std::optional<rt::Receiver<orvane::network::LinkDropped>> link;
        app = weak_app.lock();
        if (!app) co_return;
        // Named, not made in the co_await below: see spawn_heartbeat_watchdog.
        const HeldJudgement judge = [&](orvane::network::WebSocketClient& held) {
            if (held.is_connected()) {
                waited = false;
                // Woken when this link ends or this client goes, not on a
                // clock: while the connection lives nothing here runs. No
                // reference to the client is kept meanwhile.
                link.emplace(held.watch_link(executor));
                return false;
            }
            if (!waited && timing.give_up_delay > std::chrono::steady_clock::duration::zero()) {
                waited = true;
                return false;
            }
            log()->warn("Heartbeat watchdog detected disconnected websocket");
            return true;
        };
        const bool kept = co_await give_up(*ws_client, *connection_state, *app, judge);
        if (link) {
            app.reset();
            (void)co_await link->recv();
            continue;
        }
        if (kept) {
            co_await rt::sleep_for(timing.give_up_delay);
            continue;
        }
        // Given up and reported, or taken down by somebody else.
        co_return;
    }
}

}  // namespace orvane::infra::network
