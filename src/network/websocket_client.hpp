// The program's end of the one WebSocket connection to the speech service.
// One client serves one connection: a writer task drains the outgoing channel
// (32 messages) into the socket, a reader task turns what arrives into
// IncomingMessage items on the incoming channel (64). Neither task holds the
// client, so releasing the client stops neither.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/channel.hpp"
#include "network/binary_frame.hpp"
#include "network/incoming_message.hpp"
#include "network/message_records.hpp"
#include "network/recording_context_records.hpp"

namespace orvane::network {

inline constexpr std::size_t kMaxJsonMessageBytes = 65'536;
inline constexpr std::size_t kIncomingCapacity = 64;
inline constexpr std::size_t kOutgoingCapacity = 32;

struct WebSocketConfig {
    std::string url = "ws://localhost:8000/api/ws";
    std::uint64_t reconnect_interval_ms = 1000;  // kept, never read by the client
    std::uint32_t max_reconnect_attempts = 5;    // kept, never read by the client

    // Transport settings; the defaults are the program's, tests shorten them.
    std::optional<std::filesystem::path> ca_file;  // an extra CA to trust besides the system's
    std::chrono::steady_clock::duration connect_timeout = std::chrono::seconds(10);
    // A ping after 25 s of silence keeps the link through proxies and
    // routers that cut idle connections (commonly after 60 s) and finds a
    // link that died while idle within 50 s, so the next dictation does not
    // go into a dead socket; more often would only wake the program more.
    std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(50);
    std::chrono::steady_clock::duration write_timeout = std::chrono::seconds(10);
    // How long a send waits for room in a full outgoing channel.
    std::chrono::steady_clock::duration send_room_timeout = std::chrono::seconds(5);
};

struct ConnectResult {
    bool ok = true;
    std::string error;                    // the display text when !ok
    std::optional<unsigned> http_status;  // set when the server refused the upgrade
};

// One WebSocket message on its way to the writer: text, binary or close.
struct Outgoing;

// The audio frame timestamp: Unix seconds truncated to 32 bits, 0 before 1970.
std::uint32_t audio_timestamp(std::int64_t unix_seconds);

// Never sent: a link watch only ever closes.
struct LinkDropped {};

class WebSocketClient {
  public:
    WebSocketClient(boost::asio::any_io_executor executor, WebSocketConfig config);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    const WebSocketConfig& config() const { return config_; }

    boost::asio::awaitable<void> set_token(std::string token);
    // The receiving end of the incoming channel, once; nullopt afterwards.
    std::optional<core::runtime::Receiver<IncomingMessage>> take_incoming_rx();

    boost::asio::awaitable<ConnectResult> connect();

    // True when the message entered the outgoing channel.
    boost::asio::awaitable<bool> send_json(const JsonMessage& message);
    boost::asio::awaitable<bool> send_start_recording(const RecordingContext& context);
    boost::asio::awaitable<bool> send_stop_recording();
    boost::asio::awaitable<bool> send_binary(BinaryFrame frame);
    boost::asio::awaitable<bool> send_audio(std::vector<std::uint8_t> chunk);

    boost::asio::awaitable<void> disconnect();

    // The connected flag (what the heartbeat watchdog looks at).
    bool is_connected() const;

    // A channel, woken on `executor`, that closes once the connected flag
    // has gone false (at once when it already is) or the client is gone, so
    // a watcher of the link waits for its end instead of looking at the flag
    // on a clock.
    core::runtime::Receiver<LinkDropped> watch_link(const boost::asio::any_io_executor& executor);

    struct Shared;

  private:
    boost::asio::awaitable<bool> queue(Outgoing message);

    boost::asio::any_io_executor executor_;
    WebSocketConfig config_;
    std::shared_ptr<Shared> shared_;
    // Kept for the client's whole life: the incoming channel ends only when
    // the reader has stopped and the client is gone.
    std::optional<core::runtime::Sender<IncomingMessage>> incoming_tx_;
    std::optional<core::runtime::Receiver<IncomingMessage>> incoming_rx_;
    std::atomic<std::uint32_t> sequence_{0};
};

}  // namespace orvane::network
