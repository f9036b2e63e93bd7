// The fake speech service: the one translation unit of the test tree that
// speaks Beast (HTTP, WebSocket, TLS).
#include "support/fake_service.hpp"

#include <algorithm>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <opus/opus.h>

#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"

namespace orvane::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxBody = 64u << 20;
constexpr std::size_t kMaxWsMessage = 32u << 20;

// Keeps a coroutine (and whatever its frame owns, e.g. a socket) parked until
// the service stops or the timer is cancelled.
asio::awaitable<void> park(asio::steady_timer& timer) {
    timer.expires_at(asio::steady_timer::time_point::max());
    co_await timer.async_wait(kAwait);
}

asio::awaitable<void> park_forever() {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    co_await park(timer);
}

std::string target_path(std::string_view target) {
    return std::string(target.substr(0, target.find('?')));
}

bool is_base64_key(std::string_view key) {
    // 16 bytes in standard base64 with padding: 22 characters and "==".
    if (key.size() != 24 || key.substr(22) != "==") return false;
    for (char c : key.substr(0, 22)) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

// Empty when the upgrade request carries exactly the client's six headers.
std::string check_upgrade_headers(const std::vector<std::pair<std::string, std::string>>& headers,
                                  std::uint16_t port) {
    static const char* const kNames[] = {"Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                                         "Sec-WebSocket-Version", "Authorization"};
    std::string names;
    for (const auto& [k, v] : headers) names += (names.empty() ? "" : ", ") + k;
    if (headers.size() != std::size(kNames)) return "expected 6 headers, got: " + names;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (headers[i].first != kNames[i]) return "unexpected header order or spelling: " + names;
    }
    const std::string p = std::to_string(port);
    if (headers[0].second != "127.0.0.1:" + p && headers[0].second != "localhost:" + p)
        return "bad Host: " + headers[0].second;
    if (headers[1].second != "websocket") return "bad Upgrade: " + headers[1].second;
    if (headers[2].second != "Upgrade") return "bad Connection: " + headers[2].second;
    if (!is_base64_key(headers[3].second)) return "bad Sec-WebSocket-Key: " + headers[3].second;
    if (headers[4].second != "13") return "bad Sec-WebSocket-Version: " + headers[4].second;
    return {};
}

std::string envelope(std::string_view type, const nlohmann::json& data) {
    return nlohmann::json{{"type", type}, {"data", data}}.dump();
}

class SessionBase {
public:
    virtual ~SessionBase() = default;
    virtual void send(bool text, std::string data) = 0;
    virtual void close_normal() = 0;
    virtual void drop(bool reset) = 0;
    virtual void go_silent() = 0;
};

}  // namespace

struct FakeService::Impl : std::enable_shared_from_this<FakeService::Impl> {
    Options opts;
    std::unique_ptr<TempDir> scratch;
    std::filesystem::path ca_file;
    std::unique_ptr<ssl::context> tls;
    std::unique_ptr<asio::io_context> io;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::uint16_t port = 0;
    std::thread thread;

    mutable std::mutex mu;
    mutable std::condition_variable cv;
    FakeServiceStats stats;                                   // under mu
    HttpHandler http_handler;                                 // under mu
    std::function<bool(std::string_view)> token_validator;   // under mu
    int refuse_status = 0;                                    // under mu
    int refuse_times = 0;                                     // under mu
    std::atomic<bool> never_answer{false};
    std::atomic<bool> answer_stops{true};

    // Service thread only.
    bool silent = false;
    std::vector<std::weak_ptr<SessionBase>> sessions;

    template <class F>
    void update(F&& f) {
        {
            std::lock_guard lock(mu);
            f(stats);
        }
        cv.notify_all();
    }

    template <class F>
    void each_session(F&& f) {
        std::erase_if(sessions, [](const auto& w) { return w.expired(); });
        for (const auto& w : sessions) {
            if (auto s = w.lock()) f(*s);
        }
    }

    template <class F>
    void on_io(F&& f) {
        asio::post(*io, [self = shared_from_this(), f = std::forward<F>(f)]() mutable { f(*self); });
    }
};

namespace {

using Impl = FakeService::Impl;

class AudioDecoder {
public:
    ~AudioDecoder() { reset(); }
    void start(bool opus) {
        reset();
        opus_ = opus;
        if (opus_) {
            int err = 0;
            decoder_ = opus_decoder_create(16000, 1, &err);
        }
    }
    // Samples decoded, or -1 when the packet is not audio.
    long decode(const unsigned char* data, std::size_t size) {
        if (!opus_) return static_cast<long>(size / 2);
        if (!decoder_) start(true);
        static thread_local std::vector<opus_int16> pcm(5760);
        const int n = opus_decode(decoder_, data, static_cast<opus_int32>(size), pcm.data(), 5760, 0);
        return n < 0 ? -1 : n;
    }

private:
    void reset() {
        if (decoder_) opus_decoder_destroy(decoder_);
        decoder_ = nullptr;
    }
    bool opus_ = true;
    OpusDecoder* decoder_ = nullptr;
};

template <class Next>
class WsSession final : public SessionBase, public std::enable_shared_from_this<WsSession<Next>> {
public:
    WsSession(std::shared_ptr<Impl> svc, websocket::stream<Next> ws)
        : svc_(std::move(svc)), ws_(std::move(ws)), hold_(ws_.get_executor()) {}

    asio::awaitable<void> run() {
        ws_.read_message_max(kMaxWsMessage);
        ws_.auto_fragment(false);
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
        if (svc_->silent) silent_ = true;
        for (;;) {
            if (silent_) {
                co_await park(hold_);
                break;
            }
            beast::flat_buffer buffer;
            auto [ec, n] = co_await ws_.async_read(buffer, kAwait);
            if (ec) {
                if (silent_) co_await park(hold_);
                break;
            }
            std::string bytes = beast::buffers_to_string(buffer.data());
            if (ws_.got_text()) on_text(std::move(bytes));
            else on_binary(bytes);
        }
        svc_->update([](FakeServiceStats& s) { --s.sessions_open; });
    }

    void send(bool text, std::string data) override {
        if (silent_ || closing_) return;
        out_.push_back({text ? Out::Text : Out::Binary, std::move(data)});
        pump();
    }

    void close_normal() override {
        if (silent_ || closing_) return;
        out_.push_back({Out::Close, {}});
        closing_ = true;
        pump();
    }

    void drop(bool reset) override {
        auto& socket = beast::get_lowest_layer(ws_).socket();
        error_code ec;
        if (reset) socket.set_option(tcp::socket::linger(true, 0), ec);
        else socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
        hold_.cancel();
    }

    void go_silent() override {
        silent_ = true;
        if (out_.size() > 1) out_.erase(out_.begin() + (writing_ ? 1 : 0), out_.end());
        else if (!writing_) out_.clear();
        // Abandons the pending read, so no further ping is answered.
        beast::get_lowest_layer(ws_).cancel();
    }

private:
    struct Out {
        enum Kind { Text, Binary, Close } kind;
        std::string data;
    };

    void pump() {
        if (writing_ || out_.empty()) return;
        writing_ = true;
        auto self = this->shared_from_this();
        if (out_.front().kind == Out::Close) {
            ws_.async_close(websocket::close_code::normal, [self](error_code) {
                self->writing_ = false;
                self->out_.clear();
            });
            return;
        }
        ws_.text(out_.front().kind == Out::Text);
        ws_.async_write(asio::buffer(out_.front().data), [self](error_code ec, std::size_t) {
            self->writing_ = false;
            if (!self->out_.empty()) self->out_.pop_front();
            if (ec) {
                self->out_.clear();
                return;
            }
            self->pump();
        });
    }

    void on_text(std::string text) {
        const auto arrived = std::chrono::steady_clock::now();
        const bool record = svc_->opts.record_messages;
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        svc_->update([&](FakeServiceStats& s) {
            ++s.text_messages;
            if (record) s.texts.push_back(text);
        });
        if (!parsed.is_object() || !parsed.contains("type") || !parsed["type"].is_string()) return;
        const std::string type = parsed["type"];
        const nlohmann::json data = parsed.value("data", nlohmann::json());
        if (type == "start_recording") {
            std::string encoding = "opus";
            if (data.is_object() && data.contains("audio_context") && data["audio_context"].is_object()) {
                encoding = data["audio_context"].value("encoding", "opus");
            }
            audio_.start(encoding == "opus");
            svc_->update([&](FakeServiceStats& s) { s.last_context = data; });
            svc_->update([&](FakeServiceStats& s) { s.start_arrivals.push_back(arrived); });
        } else if (type == "stop_recording") {
            svc_->update([](FakeServiceStats& s) { s.binary_before_stop.push_back(s.binary_messages); });
            svc_->update([&](FakeServiceStats& s) { s.stop_arrivals.push_back(arrived); });
            if (!svc_->answer_stops.load()) return;
            const auto& o = svc_->opts;
            send(true, envelope("transcript", {{"text", o.transcript}}));
            for (const auto& d : o.ai_deltas) send(true, envelope("ai_delta", {{"text", d}}));
            send(true, envelope("ai_complete", {{"text", o.ai_result}}));
            svc_->update([](FakeServiceStats& s) { ++s.stops_answered; });
        } else if (type == "echo") {
            send(true, std::move(text));
        }
    }

    void on_binary(const std::string& bytes) {
        const auto arrived = std::chrono::steady_clock::now();
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        auto be32 = [b](std::size_t at) {
            return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
                   (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
        };
        const bool well_formed =
            bytes.size() >= 12 &&
            bytes.size() == 12 + ((std::size_t{b[9]} << 16) | (std::size_t{b[10]} << 8) | b[11]);
        long samples = 0;
        FrameRecord frame;
        if (well_formed) {
            frame = {b[0], be32(1), be32(5), bytes.size() - 12};
            if (frame.kind == 1) samples = audio_.decode(b + 12, bytes.size() - 12);
        }
        const bool record = svc_->opts.record_messages;
        svc_->update([&](FakeServiceStats& s) {
            ++s.binary_messages;
            if (s.first_frame_arrivals.size() < s.start_arrivals.size())
                s.first_frame_arrivals.push_back(arrived);
            if (!well_formed) {
                ++s.malformed_frames;
                return;
            }
            if (record) s.frames.push_back(frame);
            if (samples < 0) ++s.decode_errors;
            else s.decoded_samples += static_cast<std::size_t>(samples);
        });
    }

    std::shared_ptr<Impl> svc_;
    websocket::stream<Next> ws_;
    asio::steady_timer hold_;
    std::deque<Out> out_;
    bool writing_ = false;
    bool closing_ = false;
    bool silent_ = false;
    AudioDecoder audio_;
};

template <class Stream>
asio::awaitable<void> write_plain_response(Stream& stream, unsigned version, int status,
                                           const std::vector<std::pair<std::string, std::string>>& headers,
                                           std::string body, bool keep_alive, bool chunked = false) {
    http::response<http::string_body> res{static_cast<http::status>(status), version};
    for (const auto& [k, v] : headers) res.insert(k, v);
    res.body() = std::move(body);
    res.keep_alive(keep_alive);
    res.prepare_payload();
    if (chunked) res.chunked(true);
    co_await http::async_write(stream, res, kAwait);
}

template <class Stream>
asio::awaitable<void> serve_upgrade(std::shared_ptr<Impl> svc, Stream stream,
                                    http::request<http::string_body> req) {
    UpgradeRecord rec;
    rec.target = std::string(req.target());
    for (const auto& field : req) {
        rec.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    int status = 0;
    std::function<bool(std::string_view)> validator;
    {
        std::lock_guard lock(svc->mu);
        if (svc->refuse_times != 0) {
            status = svc->refuse_status;
            rec.rejection = "refused by script";
            if (svc->refuse_times > 0) --svc->refuse_times;
        }
        validator = svc->token_validator;
    }
    if (status == 0 && svc->opts.check_upgrade_headers) {
        rec.rejection = check_upgrade_headers(rec.headers, svc->port);
        if (!rec.rejection.empty()) status = 400;
    }
    if (status == 0) {
        const auto it = req.find(http::field::authorization);
        const std::string_view auth = it == req.end() ? std::string_view() : std::string_view(it->value());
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
    svc->update([&](FakeServiceStats& s) { s.upgrades.push_back(rec); });
    if (status != 0) {
        const auto reason = std::string(http::obsolete_reason(static_cast<http::status>(status)));
        const std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "text/plain"}};
        co_await write_plain_response(stream, req.version(), status, headers, reason, false);
        co_return;
    }
    websocket::stream<Stream> ws(std::move(stream));
    ws.set_option(websocket::stream_base::timeout{std::chrono::seconds(10), websocket::stream_base::none(),
                                                  false});
    auto [ec] = co_await ws.async_accept(req, kAwait);
    if (ec) co_return;
    auto session = std::make_shared<WsSession<Stream>>(svc, std::move(ws));
    svc->sessions.push_back(session);
    co_await session->run();
}

template <class Stream>
asio::awaitable<void> serve_http(std::shared_ptr<Impl> svc, Stream stream) {
    beast::flat_buffer buffer;
    for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kMaxBody);
        auto [ec, n] = co_await http::async_read(stream, buffer, parser, kAwait);
        if (ec) co_return;
        auto req = parser.release();
        if (websocket::is_upgrade(req) && target_path(req.target()) == "/api/ws") {
            co_await serve_upgrade(svc, std::move(stream), std::move(req));
            co_return;
        }
        HttpRequest request;
        request.method = std::string(req.method_string());
        request.target = std::string(req.target());
        for (const auto& field : req) {
            request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        request.body = std::move(req.body());
        HttpHandler handler;
        {
            std::lock_guard lock(svc->mu);
            handler = svc->http_handler;
        }
        HttpResponse response{404, {{"Content-Type", "text/plain"}}, "Not Found", false};
        if (handler) {
            try {
                response = handler(request);
            } catch (const std::exception& e) {
                response = {500, {{"Content-Type", "text/plain"}}, e.what(), false};
            }
        }
        if (response.never_answer) {
            co_await park_forever();
            co_return;
        }
        const bool keep_alive = req.keep_alive();
        co_await write_plain_response(stream, req.version(), response.status, response.headers,
                                      std::move(response.body), keep_alive, response.chunked);
        if (!keep_alive) co_return;
    }
}

asio::awaitable<void> serve_socket(std::shared_ptr<Impl> svc, tcp::socket socket) {
    svc->update([](FakeServiceStats& s) { ++s.tcp_accepted; });
    if (svc->never_answer) {
        co_await park_forever();
        co_return;
    }
    if (svc->tls) {
        ssl::stream<beast::tcp_stream> stream(std::move(socket), *svc->tls);
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
        auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kAwait);
        if (ec) co_return;
        beast::get_lowest_layer(stream).expires_never();
        co_await serve_http(svc, std::move(stream));
    } else {
        co_await serve_http(svc, beast::tcp_stream(std::move(socket)));
    }
}

asio::awaitable<void> accept_loop(std::shared_ptr<Impl> svc) {
    for (;;) {
        auto [ec, socket] = co_await svc->acceptor->async_accept(kAwait);
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) continue;
        asio::co_spawn(
            *svc->io,
            [svc, s = std::move(socket)]() mutable -> asio::awaitable<void> {
                co_await serve_socket(svc, std::move(s));
            },
            asio::detached);
    }
}

}  // namespace

FakeService::FakeService(Options options) : impl_(std::make_shared<Impl>()) {
    auto& d = *impl_;
    d.opts = std::move(options);
    if (d.opts.tls) {
        auto cert = d.opts.cert_file;
        auto key = d.opts.key_file;
        if (cert.empty() || key.empty()) {
            d.scratch = std::make_unique<TempDir>();
            const auto ca = TestCa::create(d.scratch->path());
            cert = ca.server_cert;
            key = ca.server_key;
            d.ca_file = ca.ca_cert;
        }
        d.tls = std::make_unique<ssl::context>(ssl::context::tls_server);
        d.tls->use_certificate_chain_file(cert.string());
        d.tls->use_private_key_file(key.string(), ssl::context::pem);
    }
    d.io = std::make_unique<asio::io_context>(1);
    d.acceptor = std::make_unique<tcp::acceptor>(
        *d.io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), d.opts.port));
    d.port = d.acceptor->local_endpoint().port();
    asio::co_spawn(
        *d.io, [svc = impl_]() -> asio::awaitable<void> { co_await accept_loop(svc); }, asio::detached);
    d.thread = std::thread([io = d.io.get()] { io->run(); });
}

FakeService::~FakeService() {
    auto& d = *impl_;
    d.io->stop();
    d.thread.join();
    // Parked coroutines own sockets and references to the service: dropping
    // them here (acceptor first, while the io_context still exists) breaks
    // the cycle.
    d.acceptor.reset();
    d.io.reset();
}

std::uint16_t FakeService::port() const { return impl_->port; }

std::string FakeService::base_url() const {
    return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string FakeService::ws_url() const {
    return std::string(impl_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(impl_->port) + "/api/ws";
}

std::filesystem::path FakeService::ca_file() const { return impl_->ca_file; }

void FakeService::set_http_handler(HttpHandler handler) {
    std::lock_guard lock(impl_->mu);
    impl_->http_handler = std::move(handler);
}

void FakeService::set_token_validator(std::function<bool(std::string_view)> validator) {
    std::lock_guard lock(impl_->mu);
    impl_->token_validator = std::move(validator);
}

void FakeService::refuse_upgrades(int status, int times) {
    std::lock_guard lock(impl_->mu);
    impl_->refuse_status = status;
    impl_->refuse_times = times;
}

void FakeService::set_never_answer(bool on) { impl_->never_answer = on; }

void FakeService::set_answer_stops(bool on) { impl_->answer_stops.store(on); }

void FakeService::go_silent() {
    impl_->on_io([](Impl& d) {
        d.silent = true;
        d.each_session([](SessionBase& s) { s.go_silent(); });
    });
}

void FakeService::send_text(std::string text) {
    impl_->on_io([text = std::move(text)](Impl& d) {
        d.each_session([&](SessionBase& s) { s.send(true, text); });
    });
}

void FakeService::send_binary(std::vector<std::uint8_t> bytes) {
    impl_->on_io([data = std::string(bytes.begin(), bytes.end())](Impl& d) {
        d.each_session([&](SessionBase& s) { s.send(false, data); });
    });
}

// A client counts itself connected once the upgrade answer arrives, a moment
// before the session behind it is listed here; a close, drop or reset asked
// for in that moment must still reach it.
void FakeService::await_accepted_sessions() const {
    wait_until(
        [](const FakeServiceStats& s) {
            const auto accepted = std::count_if(s.upgrades.begin(), s.upgrades.end(),
                                                [](const UpgradeRecord& u) { return u.status == 101; });
            return s.sessions_opened >= static_cast<std::size_t>(accepted);
        },
        std::chrono::seconds(2));
}

void FakeService::close_sessions() {
    await_accepted_sessions();
    impl_->on_io([](Impl& d) { d.each_session([](SessionBase& s) { s.close_normal(); }); });
}

void FakeService::drop_sessions() {
    await_accepted_sessions();
    impl_->on_io([](Impl& d) { d.each_session([](SessionBase& s) { s.drop(false); }); });
}

void FakeService::reset_sessions() {
    await_accepted_sessions();
    impl_->on_io([](Impl& d) { d.each_session([](SessionBase& s) { s.drop(true); }); });
}

FakeServiceStats FakeService::stats() const {
    std::lock_guard lock(impl_->mu);
    return impl_->stats;
}

bool FakeService::wait_until(const std::function<bool(const FakeServiceStats&)>& pred,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mu);
    return impl_->cv.wait_for(lock, timeout, [&] { return pred(impl_->stats); });
}

struct BareWsClient::Impl {
    asio::io_context io;
    websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer buffer;
};

BareWsClient::BareWsClient(std::uint16_t port, const std::string& token) : impl_(std::make_unique<Impl>()) {
    auto& ws = impl_->ws;
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws.next_layer().set_option(tcp::no_delay(true));
    ws.set_option(websocket::stream_base::decorator(
        [token](websocket::request_type& r) { r.set(http::field::authorization, "Bearer " + token); }));
    ws.auto_fragment(false);
    ws.handshake("127.0.0.1:" + std::to_string(port), "/api/ws");
}

BareWsClient::~BareWsClient() {
    error_code ec;
    impl_->ws.next_layer().close(ec);
}

std::string BareWsClient::round_trip(const std::string& text) {
    auto& d = *impl_;
    d.ws.text(true);
    d.ws.write(asio::buffer(text));
    d.buffer.clear();
    d.ws.read(d.buffer);
    return beast::buffers_to_string(d.buffer.data());
}

void BareWsClient::write_binary(const std::vector<std::uint8_t>& bytes) {
    impl_->ws.binary(true);
    impl_->ws.write(asio::buffer(bytes));
}

}  // namespace orvane::testing
