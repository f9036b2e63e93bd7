// The connection slot's one emptying operation, with the options each of its
// callers passes, over what the slot can hold when they come: their client,
// a newer one, a live one, or none. The operation runs on a loop of the
// test's own, stepped by hand, so what a task queued on the slot sees when it
// gets in (the "disconnected" event already out or not) is exact.
#include "application/services/connection_slot.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>

#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"
#include "network/websocket_client.hpp"
#include "platform/headless/app_headless.hpp"
#include "support/fake_service.hpp"
#include "support/sync_await.hpp"

namespace orvane::application::services::connection_slot {
namespace {

namespace asio = boost::asio;
using network::ConnectionState;
using network::WebSocketClient;
using namespace std::chrono_literals;

constexpr const char* kEvent = "connection-state-changed";
constexpr auto kAnswerWait = 60s;

// The six callers, by the options they pass.
enum class Caller { Disconnect, Logout, Press, EndConnection, HandlerEnd, Heartbeat };

const char* name_of(Caller caller) {
    switch (caller) {
        case Caller::Disconnect:
            return "disconnect";
        case Caller::Logout:
            return "logout";
        case Caller::Press:
            return "press";
        case Caller::EndConnection:
            return "end_connection";
        case Caller::HandlerEnd:
            return "handler end";
        case Caller::Heartbeat:
            return "heartbeat";
    }
    return "?";
}

// What the slot holds when the caller comes. `Ours` is the client the caller
// names (or, for the callers that name none, a dead one); `Newer` another
// dead one; `Live` one connected to the fake service.
enum class Holds { Ours, Newer, Live, Nothing };

const char* name_of(Holds holds) {
    switch (holds) {
        case Holds::Ours:
            return "ours";
        case Holds::Newer:
            return "newer";
        case Holds::Live:
            return "live";
        case Holds::Nothing:
            return "nothing";
    }
    return "?";
}

struct Case {
    Caller caller;
    Holds holds;
    bool marked_before;  // our connection already given up
    // Expected:
    bool emptied;
    bool marked_after;         // our connection given up afterwards
    bool reported;             // "disconnected" set (and emitted, or handed back)
    int events;                // events the operation emitted
    int events_seen_on_entry;  // of which a task queued on the slot sees on getting in
};

std::string describe(const Case& c) {
    return std::string(name_of(c.caller)) + ", slot holds " + name_of(c.holds) +
           (c.marked_before ? ", already given up" : "");
}

void PrintTo(const Case& c, std::ostream* out) { *out << describe(c); }

// clang-format off
const Case kCases[] = {
    // caller               holds          marked  emptied marked reported events seen
    // A disconnect or a sign-out takes whatever is there, marks and reports nothing.
    {Caller::Disconnect,    Holds::Ours,    false, true,   false, false,    0,     0},
    {Caller::Disconnect,    Holds::Live,    false, true,   false, false,    0,     0},
    {Caller::Disconnect,    Holds::Nothing, false, false,  false, false,    0,     0},
    {Caller::Logout,        Holds::Ours,    false, true,   false, false,    0,     0},
    {Caller::Logout,        Holds::Nothing, false, false,  false, false,    0,     0},
    // A press takes out a dead client only and marks it, reporting nothing.
    {Caller::Press,         Holds::Ours,    false, true,   true,  false,    0,     0},
    {Caller::Press,         Holds::Live,    false, false,  false, false,    0,     0},
    {Caller::Press,         Holds::Nothing, false, false,  false, false,    0,     0},
    // A given-up connection is marked wherever it is, and reported, under the
    // slot's lock, only while the slot still holds it.
    {Caller::EndConnection, Holds::Ours,    false, true,   true,  true,     1,     1},
    {Caller::EndConnection, Holds::Newer,   false, false,  true,  false,    0,     0},
    {Caller::EndConnection, Holds::Nothing, false, false,  true,  false,    0,     0},
    // The handler's end empties its own client or an empty slot, unless its
    // connection was given up; the state is set under the lock, the event
    // left to the handler.
    {Caller::HandlerEnd,    Holds::Ours,    false, true,   false, true,     0,     0},
    {Caller::HandlerEnd,    Holds::Ours,    true,  false,  true,  false,    0,     0},
    {Caller::HandlerEnd,    Holds::Newer,   false, false,  false, false,    0,     0},
    {Caller::HandlerEnd,    Holds::Nothing, false, true,   false, true,     0,     0},
    {Caller::HandlerEnd,    Holds::Nothing, true,  false,  true,  false,    0,     0},
    // The heartbeat takes out a dead client, marks nothing, and reports after
    // the slot's lock: a task waiting on the slot gets in before the event.
    {Caller::Heartbeat,     Holds::Ours,    false, true,   false, true,     1,     0},
    {Caller::Heartbeat,     Holds::Live,    false, false,  false, false,    0,     0},
    {Caller::Heartbeat,     Holds::Nothing, false, false,  false, false,    0,     0},
};
// clang-format on

class ConnectionSlotTest : public ::testing::TestWithParam<Case> {
  protected:
    ConnectionSlotTest() {
        network::WebSocketConfig config;
        config.url = svc.ws_url();
        live = std::make_shared<WebSocketClient>(rt.executor(), config);
        receivers.push_back(std::move(*live->take_incoming_rx()));
        const auto result =
            testing::sync_await(rt.executor(), [this]() -> asio::awaitable<network::ConnectResult> {
                co_await live->set_token("test-access-token");
                co_return co_await live->connect();
            });
        EXPECT_TRUE(result.ok) << result.error;
    }

    ~ConnectionSlotTest() override {
        testing::sync_await(rt.executor(),
                            [this]() -> asio::awaitable<void> { co_await live->disconnect(); });
    }

    std::shared_ptr<WebSocketClient> dead_client() {
        auto client = std::make_shared<WebSocketClient>(rt.executor(), network::WebSocketConfig{});
        receivers.push_back(std::move(*client->take_incoming_rx()));
        return client;
    }

    bool marked(const std::shared_ptr<WebSocketClient>& client) {
        return connections.of(client, kAnswerWait)->given_up.load();
    }

    // The options as each caller passes them.
    Emptying options_of(Caller caller) {
        const auto dead_only = [](WebSocketClient& held) { return !held.is_connected(); };
        switch (caller) {
            case Caller::Disconnect:
            case Caller::Logout:
                return {};
            case Caller::Press:
                return {.only_if = dead_only,
                        .given_up = GivenUp::Mark,
                        .connections = &connections,
                        .answer_wait = kAnswerWait};
            case Caller::EndConnection:
                return {.whose = Whose::This,
                        .client = ours,
                        .given_up = GivenUp::Mark,
                        .record = connections.of(ours, kAnswerWait),
                        .report = Report::UnderLock,
                        .connection_state = &state,
                        .app = &app};
            case Caller::HandlerEnd:
                return {.whose = Whose::ThisOrNone,
                        .client = ours,
                        .given_up = GivenUp::Honour,
                        .record = connections.of(ours, kAnswerWait),
                        .report = Report::ToCaller,
                        .connection_state = &state};
            case Caller::Heartbeat:
                return {.only_if = dead_only,
                        .report = Report::AfterLock,
                        .connection_state = &state,
                        .app = &app};
        }
        return {};
    }

    core::logging::CaptureLog log;
    core::runtime::Runtime rt{2};
    testing::FakeService svc;
    std::vector<core::runtime::Receiver<network::IncomingMessage>> receivers;
    std::shared_ptr<WebSocketClient> live;
    std::shared_ptr<WebSocketClient> ours = dead_client();
    std::shared_ptr<WebSocketClient> newer = dead_client();

    platform::headless::HeadlessApp app;
    state::WsClientSlot slot;
    state::ConnectionStateLock state{ConnectionState::connected()};
    ConnectionRegistry connections;
};

TEST_P(ConnectionSlotTest, EmptiesMarksAndReportsAsTheCallerAsks) {
    const Case& c = GetParam();
    SCOPED_TRACE(describe(c));
    std::shared_ptr<WebSocketClient> before;
    switch (c.holds) {
        case Holds::Ours:
            before = ours;
            break;
        case Holds::Newer:
            before = newer;
            break;
        case Holds::Live:
            before = live;
            break;
        case Holds::Nothing:
            break;
    }
    // Set up directly: nothing else runs on the slot yet.
    testing::sync_await([](state::WsClientSlot& slot,
                           std::shared_ptr<WebSocketClient> client) -> asio::awaitable<void> {
        auto held = co_await slot.lock();
        *held = std::move(client);
    }(slot, before));
    if (c.marked_before) connections.of(ours, kAnswerWait)->given_up = true;

    asio::io_context io;
    // The connection state is busy while the operation runs, so a report
    // waits for it: under the slot's lock or after it.
    asio::steady_timer busy{io, asio::steady_timer::time_point::max()};
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto held = co_await state.lock();
            (void)co_await busy.async_wait(asio::as_tuple(asio::use_awaitable));
        },
        asio::detached);
    io.poll();

    std::optional<Emptied> out;
    asio::co_spawn(
        io,
        [&, how = options_of(c.caller)]() -> asio::awaitable<void> {
            // A disconnect and a sign-out pass no options.
            if (c.caller == Caller::Disconnect || c.caller == Caller::Logout)
                out.emplace(co_await empty_slot(slot));
            else
                out.emplace(co_await empty_slot(slot, how));
        },
        asio::detached);
    io.poll();

    // A task queued on the slot behind the operation, as a connect storing a
    // newer client would be.
    std::optional<std::size_t> seen_on_entry;
    std::shared_ptr<WebSocketClient> held_on_entry;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto held = co_await slot.lock();
            seen_on_entry = app.events_named(kEvent).size();
            held_on_entry = *held;
        },
        asio::detached);
    io.poll();

    busy.cancel();
    io.run();

    ASSERT_TRUE(out.has_value());
    ASSERT_TRUE(seen_on_entry.has_value());
    EXPECT_EQ(out->emptied, c.emptied);
    // The client taken out is handed back; one left there stays.
    const bool taken = c.emptied && before;
    EXPECT_EQ(out->client, taken ? before : nullptr);
    EXPECT_EQ(held_on_entry, c.emptied ? nullptr : before);
    EXPECT_EQ(out->kept, !c.emptied && before);

    EXPECT_EQ(marked(ours), c.marked_after);
    EXPECT_FALSE(marked(newer));
    EXPECT_FALSE(marked(live));

    const auto now = testing::sync_await(
        [](state::ConnectionStateLock& state) -> asio::awaitable<ConnectionState> {
            auto held = co_await state.lock();
            co_return *held;
        }(state));
    EXPECT_EQ(now, c.reported ? ConnectionState::disconnected() : ConnectionState::connected());
    const bool handed_back = c.reported && c.caller == Caller::HandlerEnd;
    EXPECT_EQ(out->reported.has_value(), handed_back);
    if (handed_back) EXPECT_EQ(*out->reported, ConnectionState::disconnected());

    const auto events = app.events_named(kEvent);
    ASSERT_EQ(events.size(), static_cast<std::size_t>(c.events));
    for (const auto& payload : events)
        EXPECT_EQ(
            nlohmann::json::parse(payload),
            nlohmann::json::parse(R"({"attempt":null,"message":null,"state":"disconnected"})"));
    EXPECT_EQ(*seen_on_entry, static_cast<std::size_t>(c.events_seen_on_entry));
}

INSTANTIATE_TEST_SUITE_P(Callers, ConnectionSlotTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = describe(info.param);
                             for (auto& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + "_" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace orvane::application::services::connection_slot
