// WebSocket client throughput on loopback against the fake service:
// - a JSON round trip (client -> service "echo" -> client), next to a bare
//   blocking Beast client doing the same (counter ratio_vs_bare);
// - audio frames per second through send_audio and the 32-slot channel.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>

#include "core/runtime/runtime.hpp"
#include "network/websocket_client.hpp"
#include "support/fake_service.hpp"
#include "support/sync_await.hpp"

namespace {

namespace asio = boost::asio;
using orvane::core::runtime::Runtime;
using orvane::network::JsonMessage;
using orvane::network::WebSocketClient;
using orvane::testing::BareWsClient;
using orvane::testing::FakeService;
using orvane::testing::FakeServiceOptions;

FakeServiceOptions bench_options() {
    FakeServiceOptions o;
    o.record_messages = false;
    o.check_upgrade_headers = false;  // the bare client sends Beast's own headers
    return o;
}

struct Connected {
    std::shared_ptr<WebSocketClient> client;
    orvane::core::runtime::Receiver<orvane::network::IncomingMessage> rx;
};

// Opens a client with a token set and its receiver already taken, so replies can be read as soon
// as this returns. A refused connection throws instead of leaving a benchmark to time a dead
// client.
Connected connect(Runtime& rt, const FakeService& svc) {
    orvane::network::WebSocketConfig config;
    config.url = svc.ws_url();
    auto client = std::make_shared<WebSocketClient>(rt.executor(), config);
    auto rx = client->take_incoming_rx();
    const auto result = orvane::testing::sync_await(
        rt.executor(), [client]() -> asio::awaitable<orvane::network::ConnectResult> {
            co_await client->set_token("test-access-token");
            co_return co_await client->connect();
        });
    if (!result.ok) throw std::runtime_error(result.error);
    return {client, std::move(*rx)};
}

const std::string kEcho = R"({"type":"echo","data":{"text":"你好，世界。 hello world"}})";

// Mean seconds per round trip over n, after 200 untimed ones that warm up the connection.
double bare_round_trip_seconds(const FakeService& svc, int n) {
    BareWsClient bare(svc.port(), "test-access-token");
    for (int i = 0; i < 200; ++i) bare.round_trip(kEcho);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) bare.round_trip(kEcho);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

void BM_BareBeastRoundTrip(benchmark::State& state) {
    FakeService svc(bench_options());
    BareWsClient bare(svc.port(), "test-access-token");
    for (auto _ : state) benchmark::DoNotOptimize(bare.round_trip(kEcho));
}
// Real time, because much of a round trip is spent waiting on the socket and in the service's
// threads, which this thread's CPU time would miss.
BENCHMARK(BM_BareBeastRoundTrip)->UseRealTime();

void BM_ClientJsonRoundTrip(benchmark::State& state) {
    Runtime rt(4);
    FakeService svc(bench_options());
    auto c = connect(rt, svc);
    JsonMessage echo;
    echo.type = "echo";
    echo.data = nlohmann::json{{"text", "你好，世界。 hello world"}};
    // The loop runs inside one coroutine, so no spawn per iteration is timed.
    std::chrono::steady_clock::time_point start, end;
    // The coroutine refers to locals of this function, including state and c; done.get() keeps
    // them alive until it ends and rethrows what it threw.
    auto done = asio::co_spawn(
        rt.executor(),
        [&]() -> asio::awaitable<void> {
            start = std::chrono::steady_clock::now();
            for (auto _ : state) {
                // One message is in flight at a time: the next send waits for the reply, so this
                // measures latency rather than pipelined throughput.
                co_await c.client->send_json(echo);
                auto reply = co_await c.rx.recv();
                benchmark::DoNotOptimize(reply);
            }
            end = std::chrono::steady_clock::now();
        },
        asio::use_future);
    done.get();
    // Timed by hand because the ratio needs the mean as a number here. The bare client then runs
    // against the same service: 60 us against 40 us gives a ratio of 1.5.
    const double ours = std::chrono::duration<double>(end - start).count() /
                        static_cast<double>(state.iterations());
    const double bare = bare_round_trip_seconds(svc, 3000);
    state.counters["ours_us"] = ours * 1e6;
    state.counters["bare_us"] = bare * 1e6;
    state.counters["ratio_vs_bare"] = ours / bare;
}
BENCHMARK(BM_ClientJsonRoundTrip)->UseRealTime();

void BM_ClientSendAudio(benchmark::State& state) {
    Runtime rt(4);
    FakeService svc(bench_options());
    auto c = connect(rt, svc);
    const std::vector<std::uint8_t> chunk(53, 0x42);  // a typical 20 ms Opus packet
    std::size_t sent = 0;
    auto done = asio::co_spawn(
        rt.executor(),
        [&]() -> asio::awaitable<void> {
            for (auto _ : state) {
                // Only sends that answer true are counted, so the wait below does not expect
                // frames the client turned down.
                if (co_await c.client->send_audio(chunk)) ++sent;
            }
        },
        asio::use_future);
    // After this sent no longer changes, so the wait can compare against it.
    done.get();
    // Count only frames that reached the service.
    svc.wait_until([&](const auto& s) { return s.binary_messages >= sent; },
                   std::chrono::seconds(30));
    // Counts what the service received, not the loop's iterations. The wait for the last frames
    // lies outside the timed loop, so it does not lower the rate.
    state.SetItemsProcessed(static_cast<std::int64_t>(svc.stats().binary_messages));
    state.counters["frames_per_s"] = benchmark::Counter(
        static_cast<double>(svc.stats().binary_messages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClientSendAudio)->UseRealTime();

}  // namespace
