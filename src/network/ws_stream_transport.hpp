// The WebSocket transport over one kind of stream (TCP, or TLS over TCP).
// Included only by ws_transport_plain.cpp and ws_transport_tls.cpp, which
// instantiate it once each: the two Beast instantiations, the slowest code of
// the program to compile, build in parallel and apart from everything else.
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "network/ws_transport_open.hpp"

namespace orvane::network::ws_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

inline constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// The WebSocket layer's own limit; the client applies the protocol's smaller
// limits itself, so that an oversized text is dropped, not fatal.
inline constexpr std::size_t kReadMessageMax = 16u << 20;

inline bool is_ip_address(const std::string& host) {
    error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// "HTTP error: 403 Forbidden", from the status line of a refused upgrade.
inline std::string refusal_text(const websocket::response_type& res) {
    std::string text = "HTTP error: " + std::to_string(res.result_int());
    std::string_view reason = http::obsolete_reason(res.result());
    if (reason == "<unknown-status>")
        reason = std::string_view(res.reason().data(), res.reason().size());
    if (!reason.empty()) text += " " + std::string(reason);
    return text;
}

template <class Stream>
class Transport final : public WsTransport, public std::enable_shared_from_this<Transport<Stream>> {
  public:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    Transport(asio::any_io_executor strand, std::shared_ptr<ssl::context> tls,
              const WsConnectRequest& req)
        : strand_(std::move(strand)),
          tls_(std::move(tls)),
          ws_(make_stream()),
          timer_(strand_),
          write_timeout_(req.write_timeout) {
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (!control_) return;
            if (kind == websocket::frame_type::ping)
                control_(WsControl::Ping);
            else if (kind == websocket::frame_type::pong)
                control_(WsControl::Pong);
        });
    }

    asio::awaitable<WsConnectOutcome> open(const WsConnectRequest& req,
                                           const tcp::resolver::results_type& endpoints,
                                           Clock::time_point deadline) {
        auto& lowest = beast::get_lowest_layer(ws_);
        // One absolute deadline over TCP, TLS and the upgrade.
        lowest.expires_at(deadline);
        if (auto [ec, ep] = co_await lowest.async_connect(endpoints, kAwait); ec)
            co_return failure(ec, deadline);
        // Audio frames go out as they come; Nagle would hold small ones back.
        error_code nodelay_ec;
        lowest.socket().set_option(tcp::no_delay(true), nodelay_ec);
        if constexpr (kTls) {
            auto& tls = ws_.next_layer();
            if (!is_ip_address(req.host))
                SSL_set_tlsext_host_name(tls.native_handle(), req.host.c_str());
            tls.set_verify_callback(ssl::host_name_verification(req.host));
            if (auto [ec] = co_await tls.async_handshake(ssl::stream_base::client, kAwait); ec) {
                co_return failure(ec, deadline);
            }
        }
        // Beast writes its own fields; the request goes out with exactly the
        // caller's headers, in their order, keeping Beast's fresh key (it
        // checks the answer's Sec-WebSocket-Accept against it).
        ws_.set_option(
            websocket::stream_base::decorator([headers = req.headers](websocket::request_type& r) {
                const std::string key(r[http::field::sec_websocket_key]);
                r.clear();
                for (const auto& [name, value] : headers)
                    r.insert(name, name == "Sec-WebSocket-Key" ? key : value);
            }));
        std::string host_header = req.host;
        for (const auto& [name, value] : req.headers) {
            if (name == "Host") host_header = value;
        }
        websocket::response_type res;
        if (auto [ec] = co_await ws_.async_handshake(res, host_header, req.target, kAwait); ec) {
            if (ec == websocket::error::upgrade_declined) {
                WsConnectOutcome out;
                out.error = refusal_text(res);
                out.http_status = res.result_int();
                co_return out;
            }
            co_return failure(ec, deadline);
        }
        lowest.expires_never();
        websocket::stream_base::timeout opts{websocket::stream_base::none(),
                                             websocket::stream_base::none(), false};
        if (req.idle_timeout > Clock::duration::zero()) {
            opts.idle_timeout = req.idle_timeout;
            opts.keep_alive_pings = true;
        }
        ws_.set_option(opts);
        ws_.read_message_max(kReadMessageMax);
        ws_.auto_fragment(false);
        WsConnectOutcome out;
        out.transport = this->shared_from_this();
        co_return out;
    }

    const asio::any_io_executor& executor() const override { return strand_; }

    void on_control(std::function<void(WsControl)> callback) override {
        control_ = std::move(callback);
    }

    asio::awaitable<WsIncoming> read() override {
        buffer_.clear();
        auto [ec, n] = co_await ws_.async_read(buffer_, kAwait);
        if (!ec) {
            co_return WsIncoming{ws_.got_text() ? WsIncoming::Kind::Text : WsIncoming::Kind::Binary,
                                 beast::buffers_to_string(buffer_.data())};
        }
        if (ec == websocket::error::closed) co_return WsIncoming{WsIncoming::Kind::Closed, {}};
        if (ec == asio::error::eof || ec == ssl::error::stream_truncated) {
            co_return WsIncoming{WsIncoming::Kind::Ended, {}};
        }
        co_return WsIncoming{WsIncoming::Kind::Error, ec.message()};
    }

    asio::awaitable<bool> write_text(std::string_view text) override {
        ws_.text(true);
        co_return co_await timed_write(asio::buffer(text.data(), text.size()));
    }

    asio::awaitable<bool> write_binary(std::span<const std::uint8_t> bytes) override {
        ws_.binary(true);
        co_return co_await timed_write(asio::buffer(bytes.data(), bytes.size()));
    }

    asio::awaitable<bool> write_close() override {
        begin_write();
        auto [ec] = co_await ws_.async_close(websocket::close_reason{}, kAwait);
        writing_ = false;
        co_return !ec;
    }

    void cancel() override {
        asio::post(strand_, [self = this->shared_from_this()] { self->close_socket(); });
    }

  private:
    websocket::stream<Stream> make_stream() {
        if constexpr (kTls)
            return websocket::stream<Stream>(strand_, *tls_);
        else
            return websocket::stream<Stream>(strand_);
    }

    WsConnectOutcome failure(const error_code& ec, Clock::time_point deadline) const {
        WsConnectOutcome out;
        out.timed_out = ec == beast::error::timeout || Clock::now() >= deadline;
        out.error = ec.message();
        return out;
    }

    asio::awaitable<bool> timed_write(asio::const_buffer buffer) {
        begin_write();
        auto [ec, n] = co_await ws_.async_write(buffer, kAwait);
        writing_ = false;
        co_return !ec;
    }

    // The write time-out costs no timer operation per write: a write only
    // notes when it began, and one long-lived timer looks at that note each
    // time it fires (re-armed for the running write's own deadline), closing
    // the socket under a write that has run for the whole time-out. Once it
    // finds no write running it stops, so an idle connection has no timer
    // waking it; the next write arms it again. All of it runs on the strand.
    void begin_write() {
        writing_ = true;
        write_started_ = Clock::now();
        if (!watching_ && write_timeout_ > Clock::duration::zero())
            watch_writes(write_started_ + write_timeout_);
    }

    void watch_writes(Clock::time_point at) {
        watching_ = true;
        timer_.expires_at(at);
        timer_.async_wait([weak = this->weak_from_this()](error_code ec) {
            if (ec) return;
            if (auto self = weak.lock()) self->check_write();
        });
    }

    void check_write() {
        watching_ = false;
        if (!writing_) return;
        if (Clock::now() - write_started_ >= write_timeout_) {
            close_socket();
            return;
        }
        watch_writes(write_started_ + write_timeout_);
    }

    void close_socket() {
        error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

    asio::any_io_executor strand_;
    std::shared_ptr<ssl::context> tls_;
    websocket::stream<Stream> ws_;
    asio::steady_timer timer_;
    Clock::duration write_timeout_;
    bool writing_ = false;
    bool watching_ = false;  // the timer is armed
    Clock::time_point write_started_;
    beast::flat_buffer buffer_;
    std::function<void(WsControl)> control_;
};

}  // namespace orvane::network::ws_detail
