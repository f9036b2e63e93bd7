// The socket under the WebSocket client: TCP, TLS and the WebSocket protocol,
// behind an interface that speaks strings and byte spans. The only places in
// the program that know Beast and OpenSSL are ws_stream_transport.hpp and the
// two translation units that include it (ws_transport_plain.cpp, _tls.cpp).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::network {

struct WsConnectRequest {
    bool tls = false;
    std::string host;    // for TCP, SNI and certificate checks (an IPv6 address without brackets)
    std::string port;    // "443"
    std::string target;  // request target: path and query
    // The upgrade request's headers, written exactly in this order and
    // spelling; the value of "Sec-WebSocket-Key" is replaced by the fresh key
    // of the attempt.
    std::vector<std::pair<std::string, std::string>> headers;
    // Extra CA file to trust besides the system's (tests use their own CA).
    std::optional<std::filesystem::path> ca_file;
    // Bound on resolve + TCP connect + TLS + WebSocket handshake.
    std::chrono::steady_clock::duration connect_timeout = std::chrono::seconds(10);
    // Keep-alive: a ping after half of this without incoming data, the end of
    // the connection after all of it. Zero turns it off.
    std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(50);
    // Bound on each write (a peer that stops reading cannot hold a writer).
    std::chrono::steady_clock::duration write_timeout = std::chrono::seconds(10);
};

struct WsIncoming {
    enum class Kind {
        Text,    // data: the message
        Binary,  // data: the message
        Closed,  // the peer's close frame arrived
        Ended,   // the socket ended without a close frame
        Error,   // data: the WebSocket layer's description
    };
    Kind kind = Kind::Error;
    std::string data;
};

enum class WsControl { Ping, Pong };

class WsTransport {
  public:
    virtual ~WsTransport() = default;

    // The executor of this connection, the pool's socket thread (see
    // core/runtime/socket_thread.hpp), which serialises its handlers as a
    // strand does: read and the writes must be awaited from
    // coroutines running on it (one read and one write may be pending at once).
    virtual const boost::asio::any_io_executor& executor() const = 0;
    // Called on the strand for every ping and pong the peer sends (pings are
    // answered by the WebSocket layer itself).
    virtual void on_control(std::function<void(WsControl)> callback) = 0;

    virtual boost::asio::awaitable<WsIncoming> read() = 0;
    // False when the write failed or timed out.
    virtual boost::asio::awaitable<bool> write_text(std::string_view text) = 0;
    virtual boost::asio::awaitable<bool> write_binary(std::span<const std::uint8_t> bytes) = 0;
    // A close frame without status code or reason.
    virtual boost::asio::awaitable<bool> write_close() = 0;

    // From any thread: closes the socket; pending operations end with an error.
    virtual void cancel() = 0;
};

struct WsConnectOutcome {
    std::shared_ptr<WsTransport> transport;  // set on success
    std::string error;                       // the WebSocket layer's description otherwise
    std::optional<unsigned> http_status;     // a non-101 answer to the upgrade
    bool timed_out = false;
};

// Opens one connection; never throws.
boost::asio::awaitable<WsConnectOutcome> ws_connect(boost::asio::any_io_executor executor,
                                                    WsConnectRequest request);

}  // namespace orvane::network
