// The WebSocket half of the fake service: the upgrade check and the session,
// written once for any transport and instantiated by one translation unit
// per transport (plain, TLS), so the two Beast instantiations build in
// parallel. Only those translation units include this header.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_service_session.hpp"

namespace orvane::testing::fake_service_detail {

namespace ws_impl {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Impl = FakeService::Impl;

// Completions return their error code as a value, so a closed connection is an ordinary branch
// rather than an exception.
inline constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
inline constexpr std::size_t kMaxWsMessage = 32u << 20;

// Keeps a coroutine (and whatever its frame owns, e.g. a socket) parked until
// the service stops or the timer is cancelled.
inline asio::awaitable<void> park(asio::steady_timer& timer) {
    // This deadline is never reached, so only a cancel, or destruction of the coroutine, ends the
    // wait.
    timer.expires_at(asio::steady_timer::time_point::max());
    co_await timer.async_wait(kAwait);
}

// Reading and writing are separate: run() is the only reader and passes messages to SessionLogic,
// whose replies come back through send() into out_, which pump() drains one at a time. The flags
// and queue have no lock because everything runs on the service thread. It must be owned by a
// shared_ptr, since pump() calls shared_from_this().
template <class Next>
class WsSession final : public SessionBase,
                        public SessionLogic,
                        public std::enable_shared_from_this<WsSession<Next>> {
  public:
    WsSession(std::shared_ptr<Impl> svc, websocket::stream<Next> ws)
        : SessionLogic(std::move(svc)), ws_(std::move(ws)), hold_(ws_.get_executor()) {}

    asio::awaitable<void> run() {
        ws_.read_message_max(kMaxWsMessage);
        // Each outgoing message goes out as one frame.
        ws_.auto_fragment(false);
        // Only counts: Beast itself answers pings and closes, and does so while a read is pending.
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
            svc_->update([kind](FakeServiceStats& s) {
                if (kind == websocket::frame_type::ping) ++s.pings_received;
                if (kind == websocket::frame_type::close) ++s.closes_received;
            });
        });
        svc_->update([](FakeServiceStats& s) {
            ++s.sessions_opened;
            ++s.sessions_open;
        });
        // Set before the first read, so a session opened after go_silent() parks without reading
        // anything.
        if (svc_->silent) silent_ = true;
        for (;;) {
            if (silent_) {
                co_await park(hold_);
                break;
            }
            beast::flat_buffer buffer;
            auto [ec, n] = co_await ws_.async_read(buffer, kAwait);
            if (ec) {
                // go_silent() cancels the read, which arrives here as an error. Parking keeps the
                // socket open; any other error ends the session.
                if (silent_) co_await park(hold_);
                break;
            }
            std::string bytes = beast::buffers_to_string(buffer.data());
            if (ws_.got_text())
                on_text(std::move(bytes));
            else
                on_binary(bytes);
        }
        // A parked session still counts as open until drop() wakes it.
        svc_->update([](FakeServiceStats& s) { --s.sessions_open; });
    }

    void send(bool text, std::string data) override {
        if (silent_ || closing_) return;
        out_.push_back({text ? Out::Text : Out::Binary, std::move(data)});
        pump();
    }

    void close_normal() override {
        if (silent_ || closing_) return;
        // Queued behind earlier messages, which therefore go out first. closing_ then makes send()
        // refuse more, so Close is always the last entry.
        out_.push_back({Out::Close, {}});
        closing_ = true;
        pump();
    }

    void drop(bool reset) override {
        auto& socket = beast::get_lowest_layer(ws_);
        error_code ec;
        if (reset)
            socket.set_option(tcp::socket::linger(true, 0), ec);
        else
            socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        // Wakes run() if it is parked; otherwise this does nothing.
        hold_.cancel();
    }

    void go_silent() override {
        silent_ = true;
        // A write in flight still points into the front entry, so that one must stay. With three
        // entries and writing_ set, the last two go; with one entry being written, nothing is
        // removed.
        if (out_.size() > 1)
            out_.erase(out_.begin() + (writing_ ? 1 : 0), out_.end());
        else if (!writing_)
            out_.clear();
        // Abandons the pending read, so no further ping is answered.
        beast::get_lowest_layer(ws_).cancel();
    }

  private:
    struct Out {
        enum Kind { Text, Binary, Close } kind;
        std::string data;
    };

    void pump() {
        // Beast allows one write at a time, so a call during a write returns and the completion
        // handler picks up the new entry.
        if (writing_ || out_.empty()) return;
        writing_ = true;
        // Keeps the session, and the buffer being written, alive until the handler has run, even
        // if run() has already returned.
        auto self = this->shared_from_this();
        if (out_.front().kind == Out::Close) {
            ws_.async_close(websocket::close_code::normal, [self](error_code) {
                self->writing_ = false;
                self->out_.clear();
            });
            return;
        }
        ws_.text(out_.front().kind == Out::Text);
        // The buffer does not own its bytes. A deque keeps references to its elements valid across
        // push_back, so send() may queue more meanwhile.
        ws_.async_write(asio::buffer(out_.front().data), [self](error_code ec, std::size_t) {
            self->writing_ = false;
            if (!self->out_.empty()) self->out_.pop_front();
            if (ec) {
                // After a failed write the remaining entries are discarded rather than tried.
                self->out_.clear();
                return;
            }
            self->pump();
        });
    }

    websocket::stream<Next> ws_;
    asio::steady_timer hold_;
    std::deque<Out> out_;
    bool writing_ = false;
    bool closing_ = false;
    bool silent_ = false;
};

template <class Stream>
asio::awaitable<void> write_plain_response(Stream& stream, unsigned version, int status,
                                           std::string body) {
    http::response<http::string_body> res{static_cast<http::status>(status), version};
    res.insert(http::field::content_type, "text/plain");
    res.body() = std::move(body);
    res.keep_alive(false);
    // Sets Content-Length from the body, so the body must be in place first.
    res.prepare_payload();
    co_await http::async_write(stream, res, kAwait);
}

// Refusal (by script, header check or token) or accept, then the session.
template <class Stream>
asio::awaitable<void> serve_upgrade(std::shared_ptr<Impl> svc, Stream stream, std::string head) {
    http::request_parser<http::string_body> parser;
    error_code parse_error;
    parser.put(asio::buffer(head), parse_error);
    // An incomplete or unparsable head ends the connection with no response and no upgrade record.
    if (parse_error || !parser.is_header_done()) co_return;
    http::request<http::string_body> req = parser.release();

    UpgradeRecord rec;
    rec.target = std::string(req.target());
    for (const auto& field : req) {
        // Fields iterate in arrival order and name_string() keeps the spelling, which
        // check_upgrade_headers() depends on.
        rec.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    int status = 0;
    std::function<bool(std::string_view)> validator;
    {
        std::lock_guard lock(svc->mu);
        if (svc->refuse_times != 0) {
            status = svc->refuse_status;
            rec.rejection = "refused by script";
            // A count of 2 refuses two upgrades and then stops at 0; -1 is never decremented and
            // refuses them all.
            if (svc->refuse_times > 0) --svc->refuse_times;
        }
        // Copied so that it runs after the lock is released, and may itself use the service's
        // stats.
        validator = svc->token_validator;
    }
    // A scripted refusal skips this and the token check, so its status and reason stand.
    if (status == 0 && svc->opts.check_upgrade_headers) {
        rec.rejection = check_upgrade_headers(rec.headers, svc->port);
        if (!rec.rejection.empty()) status = 400;
    }
    if (status == 0) {
        const auto it = req.find(http::field::authorization);
        const std::string_view auth =
            it == req.end() ? std::string_view() : std::string_view(it->value());
        constexpr std::string_view kBearer = "Bearer ";
        if (it == req.end()) {
            status = 401;
            rec.rejection = "no Authorization header";
        } else if (!auth.starts_with(kBearer)) {
            status = 403;
            rec.rejection = "not a bearer token";
        } else {
            const auto token = auth.substr(kBearer.size());
            const bool ok = validator ? validator(token) : token == svc->opts.access_token;
            if (!ok) {
                status = 403;
                rec.rejection = "token not accepted";
            }
        }
    }
    rec.status = status == 0 ? 101 : status;
    // Recorded before any answer is sent, so a client that has seen the answer will find the
    // record.
    svc->update([&](FakeServiceStats& s) { s.upgrades.push_back(rec); });
    if (status != 0) {
        auto reason = std::string(http::obsolete_reason(static_cast<http::status>(status)));
        co_await write_plain_response(stream, req.version(), status, std::move(reason));
        co_return;
    }
    websocket::stream<Stream> ws(std::move(stream));
    // Ten seconds for the handshake, then no idle limit and no keep-alive pings, so a quiet
    // session stays open.
    ws.set_option(websocket::stream_base::timeout{std::chrono::seconds(10),
                                                  websocket::stream_base::none(), false});
    // Takes the parsed request because its bytes have already been read from the stream.
    auto [ec] = co_await ws.async_accept(req, kAwait);
    if (ec) co_return;
    auto session = std::make_shared<WsSession<Stream>>(svc, std::move(ws));
    // The list holds a weak_ptr; this coroutine's pointer keeps the session alive until run()
    // returns. Listing it after the handshake means each_session() reaches only accepted sessions.
    svc->sessions.push_back(session);
    co_await session->run();
}

}  // namespace ws_impl

}  // namespace orvane::testing::fake_service_detail
