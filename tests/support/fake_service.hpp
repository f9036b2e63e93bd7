#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_http.hpp"

namespace orvane::testing {

struct FakeServiceOptions {
    // Serve https/wss. Without cert_file/key_file a test CA is made in a
    // private folder; its CA file is FakeService::ca_file().
    bool tls = false;
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
    // The bearer token the WebSocket upgrade accepts (see set_token_validator).
    std::string access_token = "test-access-token";
    // Refuse (400) an upgrade whose headers are not exactly the client's six,
    // in their order and spelling.
    bool check_upgrade_headers = true;
    // What stop_recording is answered with: the transcript, the AI deltas in
    // order, then the AI result.
    std::string transcript = "你好世界";
    std::vector<std::string> ai_deltas = {"你好，", "世界。"};
    std::string ai_result = "你好，世界。";
    // Keep every received text and frame header in stats() (benchmarks turn
    // this off to keep memory flat).
    bool record_messages = true;
    // 0 = any free port.
    std::uint16_t port = 0;
};

// One WebSocket upgrade request as the service saw it.
struct UpgradeRecord {
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, spelling kept
    int status = 0;                                            // 101 when accepted
    std::string rejection;  // why it was refused, empty when accepted
};

struct FrameRecord {
    std::uint8_t kind = 0;
    std::uint32_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::size_t payload_size = 0;
};

struct FakeServiceStats {
    std::size_t tcp_accepted = 0;
    std::vector<UpgradeRecord> upgrades;
    std::size_t sessions_opened = 0;
    std::size_t sessions_open = 0;
    std::size_t text_messages = 0;
    std::vector<std::string> texts;  // every text message, when recording
    std::size_t binary_messages = 0;
    std::vector<FrameRecord> frames;   // every well-formed binary frame, when recording
    std::size_t malformed_frames = 0;  // binary messages that are not a 12-byte header + payload
    std::size_t decoded_samples = 0;   // PCM samples out of the audio of all sessions
    std::size_t decode_errors = 0;     // Opus packets libopus refused
    std::size_t pings_received = 0;
    std::size_t closes_received = 0;  // close frames from clients
    std::size_t stops_answered = 0;
    std::optional<nlohmann::json> last_context;  // data of the last start_recording
    // binary_messages as it stood when each stop_recording arrived.
    std::vector<std::size_t> binary_before_stop;
    // When each start_recording arrived, the first binary frame after it, and
    // each stop_recording (the dictation benchmarks time the road by them).
    std::vector<std::chrono::steady_clock::time_point> start_arrivals;
    std::vector<std::chrono::steady_clock::time_point> first_frame_arrivals;
    std::vector<std::chrono::steady_clock::time_point> stop_arrivals;
};

// A speech service on 127.0.0.1 for tests: real sockets, plain or TLS. It
// answers WebSocket upgrades at /api/ws itself (checking the upgrade headers
// and the bearer token) and hands every other HTTP request to the handler.
// It runs on a thread of its own; every method may be called from any thread.
class FakeService {
  public:
    using Options = FakeServiceOptions;

    explicit FakeService(Options options = {});
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    std::uint16_t port() const;
    std::string base_url() const;           // http://127.0.0.1:PORT or https://127.0.0.1:PORT
    std::string ws_url() const;             // ws(s)://127.0.0.1:PORT/api/ws
    std::filesystem::path ca_file() const;  // the CA to trust with tls; empty otherwise

    // Non-upgrade requests go here; without a handler they get 404.
    void set_http_handler(HttpHandler handler);
    // Decides which bearer tokens the upgrade accepts (default: equal to
    // Options::access_token). Called on the service thread.
    void set_token_validator(std::function<bool(std::string_view token)> validator);

    // Failure scripting.
    // Answer the next `times` upgrades (-1: all of them) with `status`.
    void refuse_upgrades(int status, int times = -1);
    // New TCP connections are accepted and then never read or answered.
    void set_never_answer(bool on);
    // Open sessions (and new ones after their handshake) stop reading and
    // writing: pings go unanswered while the TCP connection stays open.
    void go_silent();
    // Whether stop_recording is answered (true at start); while off, the
    // service stays silent after a stop and everything else works.
    void set_answer_stops(bool on);
    // Send to every open session.
    void send_text(std::string text);
    void send_binary(std::vector<std::uint8_t> bytes);
    // End every open session: a WebSocket close frame, a TCP close without a
    // close frame, or a TCP reset.
    void close_sessions();
    void drop_sessions();
    void reset_sessions();

    FakeServiceStats stats() const;
    // Waits until `pred` holds for the live stats (evaluated under the lock).
    bool wait_until(const std::function<bool(const FakeServiceStats&)>& pred,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    struct Impl;

  private:
    void await_accepted_sessions() const;
    std::shared_ptr<Impl> impl_;
};

// A bare blocking Beast WebSocket client (plain ws) with none of the
// program's channels or tasks: the baseline the benchmarks compare against.
class BareWsClient {
  public:
    BareWsClient(std::uint16_t port, const std::string& token);
    ~BareWsClient();
    BareWsClient(const BareWsClient&) = delete;
    BareWsClient& operator=(const BareWsClient&) = delete;

    // Writes one text message and reads the next message back.
    std::string round_trip(const std::string& text);
    void write_binary(const std::vector<std::uint8_t>& bytes);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::testing
