// The fake speech service: its life cycle, its failure scripting and the
// plain HTTP side (a small HTTP/1.1 server of its own on Asio). WebSocket
// upgrades are handed to the WebSocket half (fake_service_ws_*.cpp), the only
// part of the test tree that speaks Beast.
#include "support/fake_service.hpp"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "support/fake_service_internal.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"

namespace orvane::testing {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using fake_service_detail::PlainSocket;
using fake_service_detail::TlsSocket;
using Impl = FakeService::Impl;

namespace {

// Errors come back as the first tuple element instead of being thrown, so callers unpack [ec, ...]
// and a lost connection ends in a plain return.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kMaxBody = 64u << 20;
// 8 KiB for a request head, and also for a chunk's size line and a trailer line.
constexpr std::size_t kMaxHead = 8u << 10;

// Keeps a coroutine (and whatever its frame owns, e.g. a socket) parked until
// the service stops.
asio::awaitable<void> park_forever() {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    // This time is never reached; the wait ends when the io_context is destroyed and the frame
    // goes with it.
    timer.expires_at(asio::steady_timer::time_point::max());
    co_await timer.async_wait(kAwait);
}

std::string target_path(std::string_view target) {
    return std::string(target.substr(0, target.find('?')));
}

bool iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether a comma-separated header value lists `token` (case-insensitive).
bool has_token(const std::optional<std::string>& value, std::string_view token) {
    if (!value) return false;
    std::string_view rest = *value;
    while (!rest.empty()) {
        // For "keep-alive, Upgrade" the first turn compares "keep-alive", the second "Upgrade"
        // with its leading space trimmed. Without another comma, substr(0, npos) takes the rest
        // and the loop ends.
        const auto comma = rest.find(',');
        if (iequal(trim(rest.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

struct Request {
    HttpRequest http;
    unsigned version = 11;  // 10 or 11
    // Kept because an upgrade is handed over together with the head already read from the socket.
    std::string head;       // request line and headers as received
};

// The request line and headers of `head` (ending in an empty line).
std::optional<Request> parse_head(std::string head) {
    Request r;
    // A view into head: head must stay where it is until the last line is parsed, and whatever is
    // kept is copied into strings.
    std::string_view rest(head);
    auto next_line = [&rest]() -> std::optional<std::string_view> {
        const auto end = rest.find("\r\n");
        if (end == std::string_view::npos) return std::nullopt;
        const auto line = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        return line;
    };
    const auto line = next_line();
    if (!line) return std::nullopt;
    // The first and last space delimit the target: in "GET /a HTTP/1.1" they are at 3 and 6, so
    // the target is the 2 characters from 4. With a single space both are the same and the line is
    // refused.
    const auto sp1 = line->find(' ');
    const auto sp2 = line->rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
    r.http.method = std::string(line->substr(0, sp1));
    r.http.target = std::string(line->substr(sp1 + 1, sp2 - sp1 - 1));
    const auto version = line->substr(sp2 + 1);
    if (version == "HTTP/1.1")
        r.version = 11;
    else if (version == "HTTP/1.0")
        r.version = 10;
    else
        return std::nullopt;
    if (r.http.method.empty() || r.http.target.empty()) return std::nullopt;
    for (;;) {
        const auto field = next_line();
        if (!field) return std::nullopt;
        if (field->empty()) break;
        // Splits at the first colon, so "Host: a:80" keeps "a:80" as its value; a line with no
        // name before the colon is refused.
        const auto colon = field->find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        r.http.headers.emplace_back(std::string(field->substr(0, colon)),
                                    std::string(trim(field->substr(colon + 1))));
    }
    r.head = std::move(head);
    return r;
}

bool keep_alive(const Request& r) {
    const auto connection = r.http.header("Connection");
    // HTTP/1.1 connections stay open unless the client says close; HTTP/1.0 ones close unless it
    // asks for keep-alive.
    return r.version >= 11 ? !has_token(connection, "close") : has_token(connection, "keep-alive");
}

bool is_upgrade(const Request& r) {
    // Connection may list several options, as in "keep-alive, Upgrade", so tokens are looked for
    // rather than whole values.
    return r.version >= 11 && r.http.method == "GET" &&
           has_token(r.http.header("Connection"), "upgrade") &&
           has_token(r.http.header("Upgrade"), "websocket");
}

// Takes `n` bytes from the front of `buffer`, reading more when needed.
template <class Stream>
asio::awaitable<std::optional<std::string>> take(Stream& stream, std::string& buffer,
                                                 std::size_t n) {
    // A read may bring more than was asked for. With n = 5, 3 bytes buffered and 10 read, 5 are
    // returned and 8 stay in the buffer for the next call.
    while (buffer.size() < n) {
        char chunk[16384];
        auto [ec, got] = co_await stream.async_read_some(asio::buffer(chunk), kAwait);
        if (ec) co_return std::nullopt;
        buffer.append(chunk, got);
    }
    std::string out = buffer.substr(0, n);
    buffer.erase(0, n);
    co_return out;
}

// Reads up to and including `delim` from the front of `buffer`.
template <class Stream>
asio::awaitable<std::optional<std::string>> take_until(Stream& stream, std::string& buffer,
                                                       std::string_view delim, std::size_t limit) {
    // n counts the bytes through the delimiter, while the read may have gone past it; the surplus
    // stays in buffer. Reaching limit without finding delim is an error, like a lost connection.
    auto [ec, n] =
        co_await asio::async_read_until(stream, asio::dynamic_buffer(buffer, limit), delim, kAwait);
    if (ec) co_return std::nullopt;
    std::string out = buffer.substr(0, n);
    buffer.erase(0, n);
    co_return out;
}

// The body after `r`'s head: by Content-Length or in chunks. False when it is
// malformed or over the limit (the connection is then dropped).
template <class Stream>
asio::awaitable<bool> read_body(Stream& stream, std::string& buffer, Request& r) {
    // Tested first, so chunked framing wins over a Content-Length sent with it.
    if (has_token(r.http.header("Transfer-Encoding"), "chunked")) {
        for (;;) {
            auto size_line = co_await take_until(stream, buffer, "\r\n", kMaxHead);
            if (!size_line) co_return false;
            std::size_t size = 0;
            // Drops chunk extensions and the line end: "1a;x=y" leaves "1a", which is 26 in base
            // 16.
            const auto digits = size_line->substr(0, size_line->find_first_of(";\r"));
            const auto [end, err] =
                std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
            if (err != std::errc() || digits.empty()) co_return false;
            if (r.http.body.size() + size > kMaxBody) co_return false;
            // A chunk of size 0 is the last one; the loop inside leaves by returning, so the data
            // step below is not reached for it.
            if (size == 0) {
                // Trailer fields, then the empty line.
                for (;;) {
                    auto trailer = co_await take_until(stream, buffer, "\r\n", kMaxHead);
                    if (!trailer) co_return false;
                    if (*trailer == "\r\n") co_return true;
                }
            }
            // The 2 extra bytes are the line end after the chunk's data: for a chunk "hello" of
            // size 5, 7 bytes are taken and 5 are appended.
            auto data = co_await take(stream, buffer, size + 2);
            if (!data) co_return false;
            r.http.body.append(*data, 0, size);
        }
    }
    const auto length = r.http.header("Content-Length");
    if (!length) co_return true;
    std::size_t n = 0;
    const auto [end, err] = std::from_chars(length->data(), length->data() + length->size(), n);
    // The whole value has to be a number: "12x" and an empty value are refused.
    if (err != std::errc() || end != length->data() + length->size() || n > kMaxBody)
        co_return false;
    auto body = co_await take(stream, buffer, n);
    if (!body) co_return false;
    r.http.body = std::move(*body);
    co_return true;
}

const char* reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "<unknown-status>";
    }
}

std::string serialize_response(unsigned version, HttpResponse response, bool keep) {
    std::string out = version >= 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
    out += std::to_string(response.status) + ' ' + reason_phrase(response.status) + "\r\n";
    for (const auto& [k, v] : response.headers) {
        // The length is worked out below from the body; a second one from the handler could
        // contradict it and confuse where the answer ends.
        if (iequal(k, "Content-Length")) continue;
        out += k + ": " + v + "\r\n";
    }
    if (version >= 11 && !keep) out += "Connection: close\r\n";
    if (version < 11 && keep) out += "Connection: keep-alive\r\n";
    // No body (and no length) where HTTP allows none.
    const int s = response.status;
    if (s / 100 == 1 || s == 204 || s == 304) {
        // A body after such a head would be read as the start of the next answer.
        response.body.clear();
    } else if (response.chunked && version >= 11) {
        // One chunk and the last one: a body whose length the head does not say.
        out += "Transfer-Encoding: chunked\r\n\r\n";
        // A chunk of size 0 would end the body, so an empty body writes just the closing chunk.
        // Sizes are hexadecimal: 26 bytes are announced as "1a".
        if (!response.body.empty()) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", response.body.size());
            out += size;
            out += response.body;
            out += "\r\n";
        }
        out += "0\r\n\r\n";
        return out;
    } else {
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    out += "\r\n";
    out += response.body;
    return out;
}

HttpResponse answer(Impl& svc, const HttpRequest& request) {
    HttpHandler handler;
    {
        // The handler is copied under the lock and called without it, so a handler that waits does
        // not hold up stats() or the setters.
        std::lock_guard lock(svc.mu);
        handler = svc.http_handler;
    }
    HttpResponse response{404, {{"Content-Type", "text/plain"}}, "Not Found", false};
    if (handler) {
        try {
            // Runs on the service's one thread: while a handler blocks, other connections stand
            // still. Response delays are therefore awaited in serve_http() instead.
            response = handler(request);
        } catch (const std::exception& e) {
            response = {500, {{"Content-Type", "text/plain"}}, e.what(), false};
        }
    }
    return response;
}

asio::awaitable<void> hand_off_upgrade(std::shared_ptr<Impl> svc, PlainSocket stream,
                                       std::string head) {
    co_await fake_service_detail::serve_upgrade_plain(std::move(svc), std::move(stream),
                                                      std::move(head));
}

asio::awaitable<void> hand_off_upgrade(std::shared_ptr<Impl> svc, TlsSocket stream,
                                       std::string head) {
    co_await fake_service_detail::serve_upgrade_tls(std::move(svc), std::move(stream),
                                                    std::move(head));
}

template <class Stream>
asio::awaitable<void> serve_http(std::shared_ptr<Impl> svc, Stream stream) {
    // Lives across requests, because bytes read beyond one request belong to the next on the same
    // connection.
    std::string buffer;
    for (;;) {
        auto head = co_await take_until(stream, buffer, "\r\n\r\n", kMaxHead);
        if (!head) co_return;
        auto request = parse_head(std::move(*head));
        if (!request) co_return;
        if (is_upgrade(*request) && target_path(request->http.target) == "/api/ws") {
            co_await hand_off_upgrade(svc, std::move(stream), std::move(request->head));
            co_return;
        }
        if (!co_await read_body(stream, buffer, *request)) co_return;
        HttpResponse response = answer(*svc, request->http);
        if (response.never_answer) {
            co_await park_forever();
            co_return;
        }
        // released has no effect without a delay. A timer is awaited rather than slept on, so that
        // the one thread goes on serving others.
        if (response.delay.count() > 0) {
            asio::steady_timer wait(co_await asio::this_coro::executor);
            if (response.released) {
                const auto latest = std::chrono::steady_clock::now() + response.delay;
                // Nothing wakes the coroutine when the flag is set, so it looks every 10 ms: with
                // a delay of 2 s and the flag set after 103 ms, the answer goes out at about 110
                // ms.
                while (!response.released->load() && std::chrono::steady_clock::now() < latest) {
                    wait.expires_after(std::chrono::milliseconds(10));
                    co_await wait.async_wait(kAwait);
                }
            } else {
                wait.expires_after(response.delay);
                co_await wait.async_wait(kAwait);
            }
        }
        // Tested after the delay, so a drop can be delayed too; returning destroys the stream and
        // closes the connection.
        if (response.drop) co_return;
        const bool keep = keep_alive(*request);
        // A named variable, since the bytes must outlive the asynchronous write that refers to
        // them.
        const std::string bytes = serialize_response(request->version, std::move(response), keep);
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), kAwait);
        if (ec || !keep) co_return;
    }
}

asio::awaitable<void> serve_socket(std::shared_ptr<Impl> svc, tcp::socket socket) {
    svc->update([](FakeServiceStats& s) { ++s.tcp_accepted; });
    // Read once per connection, on arrival: turning it off later does not free connections already
    // parked, and turning it on does not stall those being served.
    if (svc->never_answer) {
        co_await park_forever();
        co_return;
    }
    if (svc->tls) {
        TlsSocket stream(std::move(socket), *svc->tls);
        // A client that never finishes its handshake is dropped.
        asio::steady_timer guard(stream.get_executor());
        guard.expires_after(std::chrono::seconds(10));
        // Closing the socket makes the pending handshake fail. A cancelled wait comes here with an
        // error set and leaves the socket alone.
        guard.async_wait([&lowest = stream.lowest_layer()](error_code ec) {
            if (!ec) lowest.close(ec);
        });
        auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kAwait);
        // Without this the guard would close a working connection 10 seconds after its handshake
        // began.
        guard.cancel();
        if (ec) co_return;
        co_await serve_http(svc, std::move(stream));
    } else {
        co_await serve_http(svc, std::move(socket));
    }
}

asio::awaitable<void> accept_loop(std::shared_ptr<Impl> svc) {
    for (;;) {
        auto [ec, socket] = co_await svc->acceptor->async_accept(kAwait);
        if (ec == asio::error::operation_aborted) co_return;
        if (ec) continue;
        // A coroutine of its own per connection, so a slow or parked one does not hold up
        // accepting.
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
        // If one of the two files is missing, both are replaced by generated ones, as a
        // certificate and its key have to match.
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
    // With port 0 in the options the system picks a free port, so the real number is read back.
    d.port = d.acceptor->local_endpoint().port();
    asio::co_spawn(
        *d.io, [svc = impl_]() -> asio::awaitable<void> { co_await accept_loop(svc); },
        asio::detached);
    // Started last, when the fields the coroutines read are set. Connections made before it runs
    // wait in the listening acceptor's queue.
    d.thread = std::thread([io = d.io.get()] { io->run(); });
}

FakeService::~FakeService() {
    auto& d = *impl_;
    // Parked waits would keep run() going for ever, so it is stopped rather than left to run out
    // of work. After join() no coroutine runs any more and the objects they use can be dropped.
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
    return std::string(impl_->tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(impl_->port);
}

std::string FakeService::ws_url() const {
    return std::string(impl_->tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(impl_->port) +
           "/api/ws";
}

// Set by the constructor when it generated the certificate, not when the options named the files.
std::filesystem::path FakeService::ca_file() const { return impl_->ca_file; }

void FakeService::set_http_handler(HttpHandler handler) {
    // answer() fetches the handler per request, so connections already open use the new one from
    // their next request on.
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
    // Unlike sending, closing and dropping, this does not wait for accepted sessions that are not
    // listed yet.
    impl_->on_io([](Impl& d) {
        d.silent = true;
        d.each_session([](fake_service_detail::SessionBase& s) { s.go_silent(); });
    });
}

void FakeService::send_text(std::string text) {
    await_accepted_sessions();
    impl_->on_io([text = std::move(text)](Impl& d) {
        d.each_session([&](fake_service_detail::SessionBase& s) { s.send(true, text); });
    });
}

void FakeService::send_binary(std::vector<std::uint8_t> bytes) {
    await_accepted_sessions();
    impl_->on_io([data = std::string(bytes.begin(), bytes.end())](Impl& d) {
        d.each_session([&](fake_service_detail::SessionBase& s) { s.send(false, data); });
    });
}

// A client counts itself connected once the upgrade answer arrives, a moment
// before the session behind it is listed here; a message, close, drop or
// reset asked for in that moment must still reach it.
void FakeService::await_accepted_sessions() const {
    wait_until(
        [](const FakeServiceStats& s) {
            // Upgrades recorded with 101, 401 and 101 count as 2 accepted, so the wait is for 2
            // opened sessions. After 2 seconds the caller goes on whatever the result.
            const auto accepted =
                std::count_if(s.upgrades.begin(), s.upgrades.end(),
                              [](const UpgradeRecord& u) { return u.status == 101; });
            return s.sessions_opened >= static_cast<std::size_t>(accepted);
        },
        std::chrono::seconds(2));
}

void FakeService::close_sessions() {
    await_accepted_sessions();
    impl_->on_io([](Impl& d) {
        d.each_session([](fake_service_detail::SessionBase& s) { s.close_normal(); });
    });
}

void FakeService::drop_sessions() {
    await_accepted_sessions();
    impl_->on_io([](Impl& d) {
        d.each_session([](fake_service_detail::SessionBase& s) { s.drop(false); });
    });
}

void FakeService::reset_sessions() {
    await_accepted_sessions();
    impl_->on_io(
        [](Impl& d) { d.each_session([](fake_service_detail::SessionBase& s) { s.drop(true); }); });
}

FakeServiceStats FakeService::stats() const {
    std::lock_guard lock(impl_->mu);
    return impl_->stats;
}

bool FakeService::wait_until(const std::function<bool(const FakeServiceStats&)>& pred,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mu);
    // pred runs with mu held, so it must look just at its argument; calling stats() from it would
    // lock mu again. A condition that holds already returns at once, and at the time-out the last
    // result of pred is returned.
    return impl_->cv.wait_for(lock, timeout, [&] { return pred(impl_->stats); });
}

}  // namespace orvane::testing
