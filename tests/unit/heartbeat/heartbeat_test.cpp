// The heartbeat watchdog with real clients against the fake service: the
// service drops, resets or silences the link and the watchdog reports it,
// giving clients up the way the program does (heartbeat_give_up).
#include "infra/network/heartbeat.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "application/services/connection_service.hpp"
#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"
#include "network/websocket_client.hpp"
#include "platform/headless/app_headless.hpp"
#include "support/fake_service.hpp"
#include "support/sync_await.hpp"

namespace orvane::infra::network {
namespace {

namespace asio = boost::asio;
using application::services::connection_service::heartbeat_give_up;
using core::logging::CaptureLog;
using orvane::network::ConnectionState;
using orvane::network::WebSocketClient;
using orvane::network::WebSocketConfig;
using testing::eventually;
using namespace std::chrono_literals;
using Level = spdlog::level::level_enum;

constexpr const char* kDisconnected = R"({"attempt":null,"message":null,"state":"disconnected"})";
constexpr const char* kWarn = "Heartbeat watchdog detected disconnected websocket";
constexpr const char* kEvent = "connection-state-changed";

class HeartbeatTest : public ::testing::Test {
  protected:
    std::shared_ptr<WebSocketClient> connect(WebSocketConfig config = {}) {
        config.url = svc.ws_url();
        auto client = std::make_shared<WebSocketClient>(rt.executor(), config);
        receivers.push_back(std::move(*client->take_incoming_rx()));
        const auto result = testing::sync_await(
            rt.executor(), [client]() -> asio::awaitable<orvane::network::ConnectResult> {
                co_await client->set_token("test-access-token");
                co_return co_await client->connect();
            });
        EXPECT_TRUE(result.ok) << result.error;
        return client;
    }

    void put(std::shared_ptr<WebSocketClient> client) {
        testing::sync_await(rt.executor(), [this, client]() -> asio::awaitable<void> {
            auto s = co_await slot->lock();
            *s = client;
        });
    }

    std::shared_ptr<WebSocketClient> in_slot() {
        return testing::sync_await(rt.executor(),
                                   [this]() -> asio::awaitable<std::shared_ptr<WebSocketClient>> {
                                       auto s = co_await slot->lock();
                                       co_return *s;
                                   });
    }

    ConnectionState reported() {
        return testing::sync_await(rt.executor(), [this]() -> asio::awaitable<ConnectionState> {
            auto s = co_await state->lock();
            co_return *s;
        });
    }

    void spawn(std::chrono::milliseconds give_up_delay = 0ms) {
        spawn_heartbeat_watchdog(rt.executor(), slot, state, running, app, heartbeat_give_up,
                                 HeartbeatTiming{give_up_delay});
    }

    CaptureLog log;
    core::runtime::Runtime rt{4};
    testing::FakeService svc;
    std::shared_ptr<platform::headless::HeadlessApp> app =
        std::make_shared<platform::headless::HeadlessApp>();
    std::shared_ptr<orvane::network::WsClientSlot> slot =
        std::make_shared<orvane::network::WsClientSlot>();
    std::shared_ptr<orvane::network::ConnectionStateLock> state =
        std::make_shared<orvane::network::ConnectionStateLock>(ConnectionState::connected());
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::vector<core::runtime::Receiver<orvane::network::IncomingMessage>> receivers;
};

TEST_F(HeartbeatTest, HealthyConnectionIsLeftAlone) {
    auto client = connect();
    put(client);
    spawn();
    EXPECT_TRUE(running->load());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(in_slot(), client);
    EXPECT_TRUE(running->load());
    EXPECT_TRUE(app->events().empty());
    EXPECT_EQ(log.count(Level::warn, kWarn), 0u);
}

TEST_F(HeartbeatTest, ClosedOrResetLinkIsReportedOnce) {
    for (const bool reset : {false, true}) {
        app->clear();
        auto client = connect();
        put(client);
        spawn();
        if (reset)
            svc.reset_sessions();
        else
            svc.drop_sessions();
        ASSERT_TRUE(eventually([&] { return !client->is_connected(); })) << reset;
        ASSERT_TRUE(app->wait_for_events_named(kEvent, 1, 3s)) << reset;
        EXPECT_EQ(in_slot(), nullptr);
        EXPECT_EQ(reported(), ConnectionState::disconnected());
        EXPECT_TRUE(eventually([&] { return !running->load(); }));
        std::this_thread::sleep_for(100ms);
        const auto events = app->events_named(kEvent);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(events[0]), nlohmann::json::parse(kDisconnected));
    }
    EXPECT_EQ(log.count(Level::warn, kWarn), 2u);
}

// Nothing runs for a connection that lives: the watchdog waits for its link
// to end, not on a clock, and gives it up right after, where looking every
// 3 s took 3 to 6 s. Run on a context of its own, so what it runs is counted.
TEST_F(HeartbeatTest, WaitsWithoutWakingAndGivesUpADroppedLinkAtOnce) {
    auto client = connect();
    put(client);
    running->store(true);
    asio::io_context io;
    auto work = asio::make_work_guard(io);
    asio::co_spawn(
        io, heartbeat_watchdog(slot, state, running, app, heartbeat_give_up, HeartbeatTiming{}),
        asio::detached);
    io.run_for(200ms);  // started and parked
    EXPECT_EQ(io.run_for(3500ms), 0u);
    EXPECT_EQ(in_slot(), client);
    EXPECT_TRUE(running->load());
    EXPECT_TRUE(app->events().empty());

    svc.drop_sessions();
    ASSERT_TRUE(eventually([&] { return !client->is_connected(); }));
    const auto dropped = std::chrono::steady_clock::now();
    while (app->events_named(kEvent).empty() && std::chrono::steady_clock::now() - dropped < 10s)
        io.run_for(10ms);
    const auto elapsed = std::chrono::steady_clock::now() - dropped;
    ASSERT_EQ(app->events_named(kEvent).size(), 1u);
    EXPECT_LT(elapsed, 2500ms);
    EXPECT_EQ(in_slot(), nullptr);
    EXPECT_EQ(reported(), ConnectionState::disconnected());
    EXPECT_EQ(log.count(Level::warn, kWarn), 1u);
    EXPECT_FALSE(running->load());
    work.reset();
    io.run();
}

// With a delay, a dead client is looked at once more before it is given up;
// a connected client found then is watched afresh, and its own end waits the
// delay again.
TEST_F(HeartbeatTest, AConnectedClientFoundAfterTheDelayIsWatchedAfresh) {
    auto first = connect();
    put(first);
    spawn(600ms);
    svc.drop_sessions();
    ASSERT_TRUE(eventually([&] { return !first->is_connected(); }, 300ms));
    auto second = connect();
    put(second);  // found connected after the delay
    std::this_thread::sleep_for(900ms);
    EXPECT_EQ(in_slot(), second);
    EXPECT_TRUE(app->events().empty());
    const auto start = std::chrono::steady_clock::now();
    svc.drop_sessions();
    ASSERT_TRUE(eventually([&] { return !second->is_connected(); }, 300ms));
    ASSERT_TRUE(app->wait_for_events_named(kEvent, 1, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 550ms);
    EXPECT_EQ(in_slot(), nullptr);
    EXPECT_EQ(log.count(Level::warn, kWarn), 1u);
}

// A newer connection queued for the slot right behind the check that gives
// the old one up: the warning is logged only together with the give-up of the
// client the check judged, never for a client it then leaves in place.
TEST_F(HeartbeatTest, TheWarningComesOnlyWithTheGiveUpOfTheJudgedClient) {
    auto dead = connect();
    put(dead);
    spawn();
    auto fresh = connect();
    // Hold the slot across the drop, so the judgement waits for it; then
    // queue the newer connection behind the judgement.
    std::atomic<bool> held{false};
    core::runtime::spawn(rt.executor(), [this, &held]() -> asio::awaitable<void> {
        auto s = co_await slot->lock();
        held = true;
        co_await core::runtime::sleep_for(1500ms);
    });
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    svc.drop_sessions();
    ASSERT_TRUE(eventually([&] { return !dead->is_connected(); }, 400ms));
    std::this_thread::sleep_for(150ms);  // the watchdog queues for the slot
    core::runtime::spawn(rt.executor(), [this, fresh]() -> asio::awaitable<void> {
        auto s = co_await slot->lock();
        *s = fresh;
    });
    ASSERT_TRUE(eventually([&] { return in_slot() == fresh; }, 3s));
    ASSERT_TRUE(eventually([&] { return !running->load(); }, 3s));
    EXPECT_EQ(log.count(Level::warn, kWarn), 1u);
    const auto events = app->events_named(kEvent);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(events[0]), nlohmann::json::parse(kDisconnected));
}

// What a disconnect or a logout does: the slot is emptied, then the client is
// closed, or let go.
TEST_F(HeartbeatTest, EmptiedSlotEndsTheWatchdogQuietly) {
    for (const bool closed : {true, false}) {
        auto client = connect();
        put(client);
        spawn();
        put(nullptr);
        if (closed)
            testing::sync_await(rt.executor(), [client]() -> asio::awaitable<void> {
                co_await client->disconnect();
            });
        else
            client.reset();
        ASSERT_TRUE(eventually([&] { return !running->load(); }, 2s)) << closed;
    }
    EXPECT_TRUE(app->events().empty());
    EXPECT_EQ(reported(), ConnectionState::connected());
    EXPECT_EQ(log.count(Level::warn, kWarn), 0u);
}

TEST_F(HeartbeatTest, OneWatchdogAtATime) {
    auto client = connect();
    put(client);
    spawn();
    spawn();
    EXPECT_EQ(log.count(Level::debug, "Heartbeat watchdog already running, skip spawn"), 1u);
    put(nullptr);
    client.reset();
    ASSERT_TRUE(eventually([&] { return !running->load(); }, 2s));
    // After it ended, the next spawn starts a new one that watches the new client.
    client = connect();
    put(client);
    spawn();
    EXPECT_TRUE(running->load());
    svc.drop_sessions();
    EXPECT_TRUE(app->wait_for_events_named(kEvent, 1, 3s));
}

// An exit while connected leaves the watchdog waiting on the client, which
// the application holds: the wait must not hold the application too.
TEST_F(HeartbeatTest, AWaitingWatchdogDoesNotHoldTheApplication) {
    auto client = connect();
    put(client);
    spawn();
    std::this_thread::sleep_for(100ms);
    const std::weak_ptr<platform::headless::HeadlessApp> released = app;
    app.reset();
    EXPECT_TRUE(eventually([&] { return released.expired(); }, 2s));
    EXPECT_EQ(in_slot(), client);
}

TEST_F(HeartbeatTest, SilentServerIsNoticedThroughTheIdleTimeout) {
    WebSocketConfig config;
    config.idle_timeout = 300ms;
    auto client = connect(config);
    put(client);
    spawn();
    svc.go_silent();
    ASSERT_TRUE(app->wait_for_events_named(kEvent, 1, 5s));
    EXPECT_EQ(in_slot(), nullptr);
}

}  // namespace
}  // namespace orvane::infra::network
