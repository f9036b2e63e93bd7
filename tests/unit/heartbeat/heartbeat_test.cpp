// The heartbeat watchdog with real clients against the fake service: the
// service drops, resets or silences the link and the watchdog reports it.
#include <gtest/gtest.h>

#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"
#include "infra/network/heartbeat.hpp"
#include "network/websocket_client.hpp"
#include "platform/headless/app_headless.hpp"
#include "support/sync_await.hpp"
#include "support/fake_service.hpp"

namespace orvane::infra::network {
namespace {

namespace asio = boost::asio;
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
        const auto result = testing::sync_await(rt.executor(), [client]() -> asio::awaitable<orvane::network::ConnectResult> {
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
        return testing::sync_await(rt.executor(), [this]() -> asio::awaitable<std::shared_ptr<WebSocketClient>> {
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

    void spawn(std::chrono::milliseconds interval) {
        spawn_heartbeat_watchdog(rt.executor(), slot, state, running, app, HeartbeatTiming{interval, 2});
    }

    CaptureLog log;
    core::runtime::Runtime rt{4};
    testing::FakeService svc;
    std::shared_ptr<platform::headless::HeadlessApp> app = std::make_shared<platform::headless::HeadlessApp>();
    std::shared_ptr<application::state::WsClientSlot> slot = std::make_shared<application::state::WsClientSlot>();
    std::shared_ptr<application::state::ConnectionStateLock> state =
        std::make_shared<application::state::ConnectionStateLock>(ConnectionState::connected());
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::vector<core::runtime::Receiver<orvane::network::IncomingMessage>> receivers;
};

TEST_F(HeartbeatTest, HealthyConnectionIsLeftAlone) {
    auto client = connect();
    put(client);
    spawn(30ms);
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
        spawn(30ms);
        if (reset) svc.reset_sessions();
        else svc.drop_sessions();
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

TEST_F(HeartbeatTest, GivesUpAtTheSecondMissNotTheFirst) {
    auto client = connect();
    put(client);
    const auto start = std::chrono::steady_clock::now();
    spawn(400ms);  // checks at about 400 ms and 800 ms
    svc.drop_sessions();
    ASSERT_TRUE(eventually([&] { return !client->is_connected(); }, 300ms));
    std::this_thread::sleep_until(start + 600ms);  // after the first check, before the second
    EXPECT_EQ(in_slot(), client);
    EXPECT_TRUE(app->events().empty());
    ASSERT_TRUE(app->wait_for_events_named(kEvent, 1, 3s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
    EXPECT_EQ(in_slot(), nullptr);
}

TEST_F(HeartbeatTest, AConnectedCheckResetsTheMissCount) {
    auto first = connect();
    put(first);
    const auto start = std::chrono::steady_clock::now();
    spawn(400ms);  // checks at about 400, 800, 1200, 1600 ms
    svc.drop_sessions();
    ASSERT_TRUE(eventually([&] { return !first->is_connected(); }, 300ms));
    std::this_thread::sleep_until(start + 600ms);  // one miss counted
    auto second = connect();
    put(second);  // found connected at 800 ms: the count goes back to 0
    std::this_thread::sleep_until(start + 900ms);
    svc.drop_sessions();
    ASSERT_TRUE(eventually([&] { return !second->is_connected(); }, 250ms));
    std::this_thread::sleep_until(start + 1400ms);  // one miss at 1200 ms: still kept
    EXPECT_EQ(in_slot(), second);
    ASSERT_TRUE(app->wait_for_events_named(kEvent, 1, 3s));
    EXPECT_EQ(in_slot(), nullptr);
}

// A newer connection queued for the slot right behind the check that gives
// the old one up: the warning is logged only together with the give-up of the
// client the check judged, never for a client it then leaves in place.
TEST_F(HeartbeatTest, TheWarningComesOnlyWithTheGiveUpOfTheJudgedClient) {
    auto dead = connect();
    put(dead);
    const auto start = std::chrono::steady_clock::now();
    spawn(500ms);  // checks at about 500 ms (one miss) and 1000 ms
    svc.drop_sessions();
    ASSERT_TRUE(eventually([&] { return !dead->is_connected(); }, 400ms));
    auto fresh = connect();
    std::this_thread::sleep_until(start + 750ms);
    // Hold the slot across the second check, so the check waits for it; then
    // queue the newer connection behind the check.
    std::atomic<bool> held{false};
    core::runtime::spawn(rt.executor(), [this, &held]() -> asio::awaitable<void> {
        auto s = co_await slot->lock();
        held = true;
        co_await core::runtime::sleep_for(600ms);
    });
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    std::this_thread::sleep_until(start + 1200ms);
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

TEST_F(HeartbeatTest, EmptiedSlotEndsTheWatchdogQuietly) {
    auto client = connect();
    put(client);
    spawn(30ms);
    put(nullptr);
    ASSERT_TRUE(eventually([&] { return !running->load(); }, 2s));
    EXPECT_TRUE(app->events().empty());
    EXPECT_EQ(reported(), ConnectionState::connected());
    EXPECT_EQ(log.count(Level::warn, kWarn), 0u);
}

TEST_F(HeartbeatTest, OneWatchdogAtATime) {
    auto client = connect();
    put(client);
    spawn(30ms);
    spawn(30ms);
    EXPECT_EQ(log.count(Level::debug, "Heartbeat watchdog already running, skip spawn"), 1u);
    put(nullptr);
    ASSERT_TRUE(eventually([&] { return !running->load(); }, 2s));
    // After it ended, the next spawn starts a new one that watches the new client.
    put(client);
    spawn(30ms);
    EXPECT_TRUE(running->load());
    svc.drop_sessions();
    EXPECT_TRUE(app->wait_for_events_named(kEvent, 1, 3s));
}

TEST_F(HeartbeatTest, SilentServerIsNoticedThroughTheIdleTimeout) {
    WebSocketConfig config;
    config.idle_timeout = 300ms;
    auto client = connect(config);
    put(client);
    spawn(30ms);
    svc.go_silent();
    ASSERT_TRUE(app->wait_for_events_named(kEvent, 1, 5s));
    EXPECT_EQ(in_slot(), nullptr);
}

TEST_F(HeartbeatTest, RealIntervalReportsWithinTwoChecks) {
    auto client = connect();
    put(client);
    const auto start = std::chrono::steady_clock::now();
    spawn_heartbeat_watchdog(rt.executor(), slot, state, running, app);  // the program's 3 s
    svc.drop_sessions();
    ASSERT_TRUE(app->wait_for_events_named(kEvent, 1, 10s));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 6s);
    EXPECT_LT(elapsed, 8s);
    EXPECT_EQ(in_slot(), nullptr);
}

}  // namespace
}  // namespace orvane::infra::network
