// The WebSocket client against the fake speech service on 127.0.0.1.
#include "network/websocket_client.hpp"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>

#include "core/clock.hpp"
#include "core/logging/capture.hpp"
#include "core/runtime/runtime.hpp"
#include "network/ws_url.hpp"
#include "support/fake_service.hpp"
#include "support/sync_await.hpp"

namespace orvane::network {
namespace {

namespace asio = boost::asio;
using core::logging::CaptureLog;
using testing::eventually;
using testing::FakeService;
using testing::FakeServiceOptions;
using testing::FakeServiceStats;
using namespace std::chrono_literals;
using Level = spdlog::level::level_enum;

constexpr const char* kTarget = "orvane::network::websocket_client";
constexpr const char* kToken = "test-access-token";

class WebSocketClientTest : public ::testing::Test {
  protected:
    std::shared_ptr<WebSocketClient> make_client(std::string url, WebSocketConfig config = {}) {
        config.url = std::move(url);
        if (svc_tls_) config.ca_file = svc->ca_file();
        auto client = std::make_shared<WebSocketClient>(rt.executor(), config);
        rx = client->take_incoming_rx();
        return client;
    }

    template <class F>
    auto run(F&& f) {
        return testing::sync_await(rt.executor(), std::forward<F>(f));
    }

    ConnectResult connect(const std::shared_ptr<WebSocketClient>& client,
                          std::optional<std::string> token = kToken) {
        return run([client, token]() -> asio::awaitable<ConnectResult> {
            if (token) co_await client->set_token(*token);
            co_return co_await client->connect();
        });
    }

    std::shared_ptr<WebSocketClient> connected_client(WebSocketConfig config = {}) {
        auto client = make_client(svc->ws_url(), config);
        const auto result = connect(client);
        EXPECT_TRUE(result.ok) << result.error;
        return client;
    }

    bool send_json(const std::shared_ptr<WebSocketClient>& client, std::string type,
                   std::optional<nlohmann::json> data = std::nullopt) {
        return run([client, type, data]() -> asio::awaitable<bool> {
            JsonMessage m;
            m.type = type;
            m.data = data;
            co_return co_await client->send_json(m);
        });
    }

    bool send_audio(const std::shared_ptr<WebSocketClient>& client,
                    std::vector<std::uint8_t> chunk) {
        return run([client, chunk]() -> asio::awaitable<bool> {
            co_return co_await client->send_audio(chunk);
        });
    }

    // Receives until `n` items arrived (or fails after a while).
    std::vector<IncomingMessage> receive(std::size_t n, std::chrono::milliseconds limit = 5s) {
        std::vector<IncomingMessage> got;
        eventually(
            [&] {
                while (auto m = rx->try_recv()) got.push_back(std::move(*m));
                return got.size() >= n;
            },
            limit);
        return got;
    }

    bool wait_stats(const std::function<bool(const FakeServiceStats&)>& pred) const {
        return svc->wait_until(pred, 5s);
    }

    std::size_t client_lines() const {
        std::size_t n = 0;
        for (const auto& line : log.lines()) n += line.target == kTarget;
        return n;
    }

    void TearDown() override {
        for (const auto& line : log.lines())
            EXPECT_EQ(line.message.find(kToken), std::string::npos) << line.message;
    }

    CaptureLog log;
    core::runtime::Runtime rt{4};
    bool svc_tls_ = false;
    std::unique_ptr<FakeService> svc = std::make_unique<FakeService>();
    std::optional<core::runtime::Receiver<IncomingMessage>> rx;
};

std::string type_of(const IncomingMessage& m) {
    return std::holds_alternative<JsonMessage>(m) ? std::get<JsonMessage>(m).type : "<binary>";
}

TEST(WsUrl, HostHeaderAndLoggedForm) {
    struct Case {
        const char* url;
        const char* host;
    };
    for (const auto& c :
         std::vector<Case>{{"wss://example.test:8443/api/ws", "example.test:8443"},
                           {"ws://127.0.0.1:8000/ws", "127.0.0.1:8000"},
                           {"wss:///api/ws", "localhost"},
                           {"ws://example.test", "example.test"},
                           {"WSS://example.test/x", "WSS:"},
                           {"wss://user:pw@example.test:1/api/ws", "example.test:1"}}) {
        EXPECT_EQ(host_from_url(c.url), c.host) << c.url;
    }
    EXPECT_EQ(url_for_log("wss://user:secret@example.test:1/api/ws?x=1"),
              "wss://example.test:1/api/ws?x=1");
    EXPECT_EQ(url_for_log("ws://a@b@host"), "ws://host");
    EXPECT_EQ(url_for_log("ws://host/p@th"), "ws://host/p@th");
}

TEST(WsUrl, AudioTimestamp) {
    EXPECT_EQ(audio_timestamp(-5), 0u);
    EXPECT_EQ(audio_timestamp(0), 0u);
    EXPECT_EQ(audio_timestamp(1'700'000'000), 1'700'000'000u);
    EXPECT_EQ(audio_timestamp(4'294'967'296 + 7), 7u);  // truncated to 32 bits
}

TEST_F(WebSocketClientTest, ConnectWithoutTokenFailsAndLogsNothing) {
    auto client = make_client(svc->ws_url());
    const auto result = connect(client, std::nullopt);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "No authentication token");
    EXPECT_EQ(client_lines(), 0u);
    EXPECT_FALSE(client->is_connected());
    EXPECT_EQ(svc->stats().tcp_accepted, 0u);
}

TEST_F(WebSocketClientTest, UpgradeCarriesExactlyTheSixHeaders) {
    auto first = connected_client();
    auto second = connected_client();
    EXPECT_TRUE(first->is_connected());
    const auto stats = svc->stats();
    ASSERT_EQ(stats.upgrades.size(), 2u);
    const std::vector<std::string> names = {
        "Host",         "Upgrade", "Connection", "Sec-WebSocket-Key", "Sec-WebSocket-Version",
        "Authorization"};
    for (const auto& up : stats.upgrades) {
        EXPECT_EQ(up.status, 101) << up.rejection;
        EXPECT_EQ(up.target, "/api/ws");
        ASSERT_EQ(up.headers.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(up.headers[i].first, names[i]);
        EXPECT_EQ(up.headers[0].second, "127.0.0.1:" + std::to_string(svc->port()));
        EXPECT_EQ(up.headers[1].second, "websocket");
        EXPECT_EQ(up.headers[2].second, "Upgrade");
        EXPECT_EQ(up.headers[3].second.size(), 24u);
        EXPECT_EQ(up.headers[4].second, "13");
        EXPECT_EQ(up.headers[5].second, std::string("Bearer ") + kToken);
    }
    EXPECT_NE(stats.upgrades[0].headers[3].second, stats.upgrades[1].headers[3].second);
    EXPECT_TRUE(log.contains(Level::info, "Connecting to WebSocket: " + svc->ws_url()));
    EXPECT_TRUE(log.contains(Level::info, "WebSocket connected and authenticated"));
}

TEST_F(WebSocketClientTest, UserInfoStaysOutOfHostHeaderAndLog) {
    const auto url = "ws://someone:hunter2@127.0.0.1:" + std::to_string(svc->port()) + "/api/ws";
    auto client = make_client(url);
    const auto result = connect(client);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(svc->stats().upgrades.at(0).headers.at(0).second,
              "127.0.0.1:" + std::to_string(svc->port()));
    EXPECT_TRUE(log.contains(Level::info, "Connecting to WebSocket: " + svc->ws_url()));
    for (const auto& line : log.lines()) EXPECT_EQ(line.message.find("hunter2"), std::string::npos);
}

TEST_F(WebSocketClientTest, RefusedUpgradeNamesStatusAndReason) {
    svc->refuse_upgrades(403, 1);
    auto client = make_client(svc->ws_url());
    const auto result = connect(client);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "Connection failed: HTTP error: 403 Forbidden");
    EXPECT_EQ(result.http_status, 403u);
    EXPECT_TRUE(log.contains(
        Level::err, "WebSocket connection error: Connection failed: HTTP error: 403 Forbidden"));
    EXPECT_FALSE(client->is_connected());

    // A token the server does not accept is refused the same way.
    auto other = make_client(svc->ws_url());
    const auto wrong = connect(other, "expired-token");
    EXPECT_EQ(wrong.http_status, 403u);
}

TEST_F(WebSocketClientTest, SilentServerGivesUpAtTheInjectedLimit) {
    svc->set_never_answer(true);
    WebSocketConfig config;
    config.connect_timeout = 300ms;
    auto client = make_client(svc->ws_url(), config);
    const auto start = std::chrono::steady_clock::now();
    const auto result = connect(client);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.error, "Connection timeout after 0.3 seconds");
    EXPECT_TRUE(log.contains(Level::err, "WebSocket Connection timeout after 0.3 seconds"));
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 3s);
    EXPECT_EQ(svc->stats().tcp_accepted, 1u);
}

TEST_F(WebSocketClientTest, SilentServerGivesUpAfterTenSeconds) {
    svc->set_never_answer(true);
    auto client = make_client(svc->ws_url());
    const auto start = std::chrono::steady_clock::now();
    const auto result = connect(client);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.error, "Connection timeout after 10 seconds");
    EXPECT_TRUE(log.contains(Level::err, "WebSocket Connection timeout after 10 seconds"));
    EXPECT_GE(elapsed, 10s);
    EXPECT_LT(elapsed, 12s);
}

TEST_F(WebSocketClientTest, ClosedPortAndBadRequests) {
    std::uint16_t closed_port = 0;
    {
        asio::io_context io;
        asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
        closed_port = a.local_endpoint().port();
    }
    auto refused = make_client("ws://127.0.0.1:" + std::to_string(closed_port) + "/api/ws");
    const auto r1 = connect(refused);
    EXPECT_EQ(r1.error, "Connection failed: Connection refused");
    EXPECT_FALSE(r1.http_status);
    EXPECT_TRUE(log.contains(Level::err,
                             "WebSocket connection error: Connection failed: Connection refused"));

    log.clear();
    auto bad_uri = make_client("ws://exa mple/api/ws");
    const auto r2 = connect(bad_uri);
    EXPECT_EQ(r2.error.rfind("Failed to build WebSocket request: ", 0), 0u) << r2.error;
    auto bad_token = make_client(svc->ws_url());
    const auto r3 = connect(bad_token, "abc\r\nX-Evil: 1");
    EXPECT_EQ(r3.error,
              "Failed to build WebSocket request: invalid HTTP header value for Authorization");
    EXPECT_EQ(client_lines(), 0u);  // nothing is logged when the request cannot be built
    EXPECT_EQ(svc->stats().tcp_accepted, 0u);

    auto scheme = make_client("http://127.0.0.1:" + std::to_string(svc->port()) + "/api/ws");
    EXPECT_EQ(connect(scheme).error, "Connection failed: URL error: URL scheme not supported");
}

TEST_F(WebSocketClientTest, PlainTextToARemoteHostIsWarnedAbout) {
    WebSocketConfig config;
    config.connect_timeout = 100ms;
    auto client = make_client("ws://192.0.2.1:9/api/ws", config);  // TEST-NET-1: never answers
    connect(client);
    EXPECT_TRUE(
        log.contains(Level::warn, "Unencrypted WebSocket connection to ws://192.0.2.1:9/api/ws"));
    auto local = connected_client();
    EXPECT_EQ(log.count(Level::warn, "Unencrypted"), 1u);
}

TEST_F(WebSocketClientTest, StopRecordingIsAnsweredWithTranscriptDeltasAndResult) {
    auto client = connected_client();
    ASSERT_TRUE(run(
        [client]() -> asio::awaitable<bool> { co_return co_await client->send_stop_recording(); }));
    const auto got = receive(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(type_of(got[0]), "transcript");
    EXPECT_EQ(type_of(got[1]), "ai_delta");
    EXPECT_EQ(type_of(got[2]), "ai_delta");
    EXPECT_EQ(type_of(got[3]), "ai_complete");
    EXPECT_EQ(std::get<JsonMessage>(got[0]).data->at("text"), "你好世界");
    EXPECT_EQ(std::get<JsonMessage>(got[3]).data->at("text"), "你好，世界。");
    EXPECT_EQ(svc->stats().texts.at(0), R"({"type":"stop_recording","data":null})");
}

TEST_F(WebSocketClientTest, AudioFramesCarrySequenceTimestampAndDecodableOpus) {
    auto client = connected_client();
    RecordingContext context;
    context.audio_context.encoding = "opus";
    context.asr_context.language = "zh";
    ASSERT_TRUE(run([client, context]() -> asio::awaitable<bool> {
        co_return co_await client->send_start_recording(context);
    }));
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(24000));
    const auto before = core::unix_now_secs();
    for (int f = 0; f < 5; ++f) {
        std::vector<opus_int16> pcm(320);
        for (int i = 0; i < 320; ++i)
            pcm[i] = static_cast<opus_int16>(8000 * std::sin((f * 320 + i) * 0.05));
        std::vector<std::uint8_t> packet(4000);
        const int n = opus_encode(enc, pcm.data(), 320, packet.data(), 4000);
        ASSERT_GT(n, 0);
        packet.resize(n);
        ASSERT_TRUE(send_audio(client, packet));
    }
    opus_encoder_destroy(enc);
    ASSERT_TRUE(wait_stats([](const FakeServiceStats& s) { return s.frames.size() == 5; }));
    const auto stats = svc->stats();
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(stats.frames[i].kind, 1);
        EXPECT_EQ(stats.frames[i].sequence, i);
        EXPECT_GE(stats.frames[i].timestamp, before);
        EXPECT_LE(stats.frames[i].timestamp, core::unix_now_secs());
    }
    EXPECT_EQ(stats.decoded_samples, 5u * 320u);
    EXPECT_EQ(stats.decode_errors, 0u);
    EXPECT_EQ(stats.malformed_frames, 0u);
    EXPECT_EQ(stats.last_context, to_value(context));
}

TEST_F(WebSocketClientTest, SendsWithoutAWriterAnswerFalseAndStillConsumeNumbers) {
    auto client = make_client(svc->ws_url());
    EXPECT_FALSE(send_json(client, "stop_recording"));
    EXPECT_FALSE(send_audio(client, {1, 2, 3}));  // takes number 0
    ASSERT_TRUE(connect(client).ok);
    ASSERT_TRUE(send_audio(client, {4, 5}));
    ASSERT_TRUE(wait_stats([](const FakeServiceStats& s) { return s.frames.size() == 1; }));
    EXPECT_EQ(svc->stats().frames[0].sequence, 1u);
}

TEST_F(WebSocketClientTest, MalformedMessagesAreDroppedAndTheConnectionKept) {
    auto client = connected_client();
    // A valid envelope of exactly 65,536 bytes, and one byte more.
    const std::string head = R"({"type":"transcript","data":{"text":")";
    const std::string tail = R"("}})";
    const std::string exact = head + std::string(65'536 - head.size() - tail.size(), 'x') + tail;
    const std::string over = head + std::string(65'537 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(exact.size(), 65'536u);
    svc->send_text(exact);
    svc->send_text(over);
    svc->send_text("not json");
    svc->send_text(R"({"data":{}})");
    svc->send_text(R"({"type":5})");
    svc->send_text(R"({"type":"a"} {"type":"b"})");
    svc->send_binary({9, 0, 0, 0, 0});
    svc->send_binary({1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 2, 0xAA, 0xBB});
    svc->send_text(R"({"type":"ai_delta","extra":1})");
    const auto got = receive(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(type_of(got[0]), "transcript");
    EXPECT_EQ(std::get<JsonMessage>(got[0]).data->at("text").get<std::string>().size(),
              65'536 - head.size() - tail.size());
    ASSERT_TRUE(std::holds_alternative<BinaryFrame>(got[1]));
    EXPECT_EQ(std::get<BinaryFrame>(got[1]).sequence, 7u);
    EXPECT_EQ(std::get<BinaryFrame>(got[1]).payload, (std::vector<std::uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(type_of(got[2]), "ai_delta");
    EXPECT_FALSE(std::get<JsonMessage>(got[2]).data);
    EXPECT_TRUE(client->is_connected());
    EXPECT_TRUE(
        log.contains(Level::err, "Received oversized JSON message: 65537 bytes (max: 65536)"));
    EXPECT_EQ(log.count(Level::err, ""), 1u);  // the rest went without a line
}

TEST_F(WebSocketClientTest, ServerCloseEndsReaderAndWriter) {
    auto client = connected_client();
    svc->close_sessions();
    ASSERT_TRUE(eventually([&] { return !client->is_connected(); }));
    EXPECT_TRUE(
        eventually([&] { return log.contains(Level::info, "WebSocket closed by server"); }));
    // The writer ends with its reader, so sends stop being queued.
    EXPECT_TRUE(eventually([&] { return !send_json(client, "stop_recording"); }));
}

TEST_F(WebSocketClientTest, DisconnectSendsCloseAndEndsBothTasks) {
    auto client = connected_client();
    // An answered echo shows the reader at work: it reads when the close comes.
    ASSERT_TRUE(send_json(client, "echo"));
    ASSERT_EQ(receive(1).size(), 1u);
    ASSERT_TRUE(send_audio(client, {1}));
    run([client]() -> asio::awaitable<void> { co_await client->disconnect(); });
    EXPECT_FALSE(client->is_connected());
    EXPECT_TRUE(log.contains(Level::info, "WebSocket disconnected"));
    ASSERT_TRUE(wait_stats([](const FakeServiceStats& s) { return s.closes_received == 1; }));
    EXPECT_TRUE(
        eventually([&] { return log.contains(Level::info, "WebSocket closed by server"); }));
    EXPECT_TRUE(eventually([&] { return !send_json(client, "stop_recording"); }));
}

TEST_F(WebSocketClientTest, ADisconnectRightAfterTheConnectStillSendsTheCloseFrame) {
    // In one task, so that the disconnect often comes before the reader has
    // begun to read: a reader that stops on seeing the flag must not take the
    // close frame down with it.
    for (std::size_t i = 1; i <= 20; ++i) {
        auto client = make_client(svc->ws_url());
        const bool connected = run([client]() -> asio::awaitable<bool> {
            co_await client->set_token(kToken);
            const auto result = co_await client->connect();
            co_await client->disconnect();
            co_return result.ok;
        });
        ASSERT_TRUE(connected);
        ASSERT_TRUE(wait_stats([i](const FakeServiceStats& s) { return s.closes_received == i; }))
            << i;
    }
}

TEST_F(WebSocketClientTest, DisconnectOfANeverConnectedClient) {
    auto client = make_client(svc->ws_url());
    run([client]() -> asio::awaitable<void> { co_await client->disconnect(); });
    EXPECT_TRUE(log.contains(Level::info, "WebSocket disconnected"));
    EXPECT_EQ(svc->stats().tcp_accepted, 0u);
}

TEST_F(WebSocketClientTest, DroppedOrResetTcpClearsTheConnectedFlag) {
    for (const bool reset : {false, true}) {
        auto client = connected_client();
        if (reset)
            svc->reset_sessions();
        else
            svc->drop_sessions();
        EXPECT_TRUE(eventually([&] { return !client->is_connected(); })) << reset;
    }
    EXPECT_TRUE(log.contains(Level::info, "WebSocket stream ended") ||
                log.contains(Level::err, "WebSocket read error: "));
}

// However the server's end goes (a close frame, a TCP close, a reset), the
// reader hands on what came before it and then the end of the link, last;
// the client's own disconnect hands on no such end.
TEST_F(WebSocketClientTest, ALinkTheServerEndsIsHandedOnAsItsLastItem) {
    const std::pair<const char*, void (FakeService::*)()> ends[] = {
        {"close", &FakeService::close_sessions},
        {"drop", &FakeService::drop_sessions},
        {"reset", &FakeService::reset_sessions},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        auto client = connected_client();
        ASSERT_TRUE(send_json(client, "echo"));
        ASSERT_EQ(receive(1).size(), 1u);
        svc->send_text(R"({"type":"ai_complete","data":{"text":"last words"}})");
        const auto first = receive(1);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(type_of(first[0]), "ai_complete");
        ((*svc).*end)();
        const auto got = receive(1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<LinkEnded>(got[0]));
        EXPECT_TRUE(eventually([&] { return !client->is_connected(); }));
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(rx->try_recv().has_value());
    }
    auto client = connected_client();
    run([client]() -> asio::awaitable<void> { co_await client->disconnect(); });
    EXPECT_TRUE(
        eventually([&] { return log.contains(Level::info, "WebSocket closed by server"); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(rx->try_recv().has_value());
}

TEST_F(WebSocketClientTest, SilenceEndsTheConnectionThroughTheIdleTimeout) {
    WebSocketConfig config;
    config.idle_timeout = 400ms;
    auto client = connected_client(config);
    svc->go_silent();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return !client->is_connected(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(log.contains(Level::err, "WebSocket read error: "));
}

TEST_F(WebSocketClientTest, KeepAlivePingsKeepAQuietButLiveConnection) {
    WebSocketConfig config;
    config.idle_timeout = 200ms;
    auto client = connected_client(config);
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(client->is_connected());
    EXPECT_GE(svc->stats().pings_received, 2u);
}

TEST_F(WebSocketClientTest, FullIncomingChannelHoldsTheReaderBack) {
    auto client = connected_client();
    for (int i = 0; i < 150; ++i)
        svc->send_text(R"({"type":"ai_delta","data":{"n":)" + std::to_string(i) + "}}");
    std::this_thread::sleep_for(200ms);
    const auto got = receive(150);
    ASSERT_EQ(got.size(), 150u);
    for (int i = 0; i < 150; ++i) EXPECT_EQ(std::get<JsonMessage>(got[i]).data->at("n"), i);
}

TEST_F(WebSocketClientTest, AHalfOpenSocketNeverHangsSendsOrDisconnect) {
    WebSocketConfig config;
    config.idle_timeout = {};  // only the write and room limits at work here
    config.write_timeout = 1s;
    config.send_room_timeout = 200ms;
    auto client = connected_client(config);
    svc->go_silent();  // the server stops reading: the socket fills up
    const std::vector<std::uint8_t> big(1'000'000, 0x55);
    const auto start = std::chrono::steady_clock::now();
    bool refused = false;
    for (int i = 0; i < 400 && !refused; ++i) refused = !send_audio(client, big);
    EXPECT_TRUE(refused);
    run([client]() -> asio::awaitable<void> { co_await client->disconnect(); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(eventually([&] { return !send_json(client, "stop_recording"); }));
}

TEST_F(WebSocketClientTest, TlsConnectionTrustsTheTestCa) {
    FakeServiceOptions o;
    o.tls = true;
    svc = std::make_unique<FakeService>(o);
    svc_tls_ = true;
    auto client = connected_client();
    EXPECT_TRUE(client->is_connected());
    EXPECT_EQ(svc->ws_url().rfind("wss://", 0), 0u);
    ASSERT_TRUE(run(
        [client]() -> asio::awaitable<bool> { co_return co_await client->send_stop_recording(); }));
    EXPECT_EQ(receive(4).size(), 4u);
}

}  // namespace
}  // namespace orvane::network
