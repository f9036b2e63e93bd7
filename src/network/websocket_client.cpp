#include "network/websocket_client.hpp"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <span>
#include <variant>

#include "core/clock.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/async_mutex.hpp"
#include "core/runtime/async_rwlock.hpp"
#include "core/runtime/runtime.hpp"
#include "network/ws_transport.hpp"
#include "network/ws_url.hpp"

namespace orvane::network {

namespace asio = boost::asio;
namespace rt = core::runtime;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::network::websocket_client");
    return logger;
}

// Header values may carry visible ASCII, spaces, tabs and bytes >= 0x80, but
// no control characters (a CR or LF would split the request).
bool valid_header_value(std::string_view value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    }
    return true;
}

std::string seconds_text(std::chrono::steady_clock::duration d) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000);
    return fmt::format("{:g}", static_cast<double>(ms) / 1000.0);
}

}  // namespace

struct Outgoing {
    enum class Kind { Text, Binary, Close };
    Kind kind = Kind::Close;
    // Shared so that a send that finds the channel full can try again without
    // copying the payload.
    std::shared_ptr<const std::string> data;
};

// The client's private connection state; never reported.
struct PrivateState {
    enum class Kind { Disconnected, Connecting, Connected, Failed };
    Kind kind = Kind::Disconnected;
    std::string message;
};

struct OutgoingSlot {
    std::optional<rt::Sender<Outgoing>> sender;
    std::weak_ptr<WsTransport> transport;  // to cancel the socket when the writer is stuck
};

struct WebSocketClient::Shared {
    std::atomic<bool> connected{false};
    std::atomic<bool> shutdown{false};
    rt::AsyncRwLock token_lock;
    std::optional<std::string> token;
    rt::AsyncRwLock state_lock;
    PrivateState state;
    rt::AsyncMutexed<OutgoingSlot> outgoing;
    // The link watches to close when the connected flag goes false.
    std::mutex watches_mutex;
    std::vector<rt::Sender<LinkDropped>> watches;

    // Called after every clearing of the connected flag. The senders go
    // outside the lock: their end wakes the watchers.
    void link_dropped() {
        std::vector<rt::Sender<LinkDropped>> ended;
        {
            std::lock_guard lock(watches_mutex);
            ended.swap(watches);
        }
    }

    // Plain arguments: g++ 12 destroys an aggregate temporary handed to a
    // coroutine twice.
    asio::awaitable<void> set_state(PrivateState::Kind kind, std::string message) {
        auto guard = co_await state_lock.write();
        state.kind = kind;
        state.message = std::move(message);
    }
};

namespace {

using Shared = WebSocketClient::Shared;

// What the writer and the reader of one connection share. Both run on the
// connection's strand, so the plain fields need no lock.
struct Link {
    Link(const asio::any_io_executor& strand, rt::Receiver<Outgoing> receiver)
        : rx(std::move(receiver)), writer_end(strand, asio::steady_timer::time_point::max()) {}

    // The writer's end of the outgoing channel. The reader closes it when it
    // stops, which wakes a waiting writer, so no writer (and no socket)
    // outlives its reader.
    rt::Receiver<Outgoing> rx;
    bool reader_ended = false;

    // Set off when the writer ends; tells the reader whether the close frame
    // that disconnect queued was answered. (While a close is under way the
    // WebSocket layer reads the answer itself and fails the pending read as
    // aborted.)
    asio::steady_timer writer_end;
    bool writer_ended = false;
    bool close_answered = false;

    void end_writer(bool answered) {
        writer_ended = true;
        close_answered = answered;
        writer_end.expires_at(asio::steady_timer::time_point::min());
    }
};
using LinkPtr = std::shared_ptr<Link>;

asio::awaitable<void> run_writer(std::shared_ptr<Shared> shared,
                                 std::shared_ptr<WsTransport> transport, LinkPtr link) {
    bool close_answered = false;
    for (;;) {
        auto item = co_await link->rx.recv();
        if (!item) break;
        // Nothing is written once the reader has gone, except the close frame
        // of a disconnect: a reader that stopped on seeing the shutdown flag
        // (before its first read, or between two messages) leaves the socket
        // open, and the peer is still owed the close.
        if (link->reader_ended && item->kind != Outgoing::Kind::Close) break;
        if (shared->shutdown.load()) {
            // Messages queued ahead of disconnect's close frame are dropped.
            if (item->kind == Outgoing::Kind::Close) {
                close_answered = co_await transport->write_close();
                break;
            }
            continue;
        }
        if (item->kind == Outgoing::Kind::Close) {
            close_answered = co_await transport->write_close();
            break;
        }
        const std::string& data = *item->data;
        const bool written =
            item->kind == Outgoing::Kind::Text
                ? co_await transport->write_text(data)
                : co_await transport->write_binary(
                      std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
        if (!written) break;
    }
    // Give up the receiving end first: a sender waiting for room (holding the
    // outgoing lock) is answered false at once and lets the lock go.
    link->rx.close();
    link->end_writer(close_answered);
    auto slot = co_await shared->outgoing.lock();
    slot->sender.reset();
    slot->transport.reset();
}

asio::awaitable<void> run_reader(std::shared_ptr<Shared> shared,
                                 std::shared_ptr<WsTransport> transport,
                                 rt::Sender<IncomingMessage> tx, LinkPtr link) {
    transport->on_control([](WsControl control) {
        log()->debug(control == WsControl::Ping ? "Received ping" : "Received pong");
    });
    bool stopped_on_flag = false;
    for (;;) {
        if (shared->shutdown.load()) {
            stopped_on_flag = true;
            break;
        }
        auto in = co_await transport->read();
        if (in.kind == WsIncoming::Kind::Ended) {
            log()->info("WebSocket stream ended");
            break;
        }
        if (in.kind == WsIncoming::Kind::Error && shared->shutdown.load()) {
            // Our own close is under way: its outcome says how the link ended.
            if (!link->writer_ended)
                co_await link->writer_end.async_wait(asio::as_tuple(asio::use_awaitable));
            if (link->close_answered) {
                log()->info("WebSocket closed by server");
                break;
            }
        }
        if (in.kind == WsIncoming::Kind::Error) {
            log()->error("WebSocket read error: {}", in.data);
            break;
        }
        if (in.kind == WsIncoming::Kind::Closed) {
            log()->info("WebSocket closed by server");
            break;
        }
        if (in.kind == WsIncoming::Kind::Text) {
            if (in.data.size() > kMaxJsonMessageBytes) {
                log()->error("Received oversized JSON message: {} bytes (max: {})", in.data.size(),
                             kMaxJsonMessageBytes);
                continue;
            }
            auto message = decode_json_message(in.data);
            if (!message.ok()) continue;
            co_await tx.send(IncomingMessage{std::move(message).value()});
            continue;
        }
        auto parsed = parse_binary_frame(
            std::span(reinterpret_cast<const std::uint8_t*>(in.data.data()), in.data.size()));
        if (!parsed.frame) continue;
        co_await tx.send(IncomingMessage{std::move(*parsed.frame)});
    }
    transport->on_control(nullptr);
    shared->connected.store(false);
    shared->link_dropped();
    co_await shared->set_state(PrivateState::Kind::Disconnected, std::string());
    // The end of a link the client did not end itself, after everything read
    // before it: whoever waits for an answer learns now that none can come.
    // Never waited for: a full or unread channel goes without it.
    if (!shared->shutdown.load()) (void)tx.try_send(IncomingMessage{LinkEnded{}});
    link->reader_ended = true;
    // A reader that stopped on the flag leaves the writer its channel: the
    // disconnect that set the flag queues its close frame there next (or, with
    // no room for it, ends the channel itself).
    if (!stopped_on_flag) link->rx.close();
}

}  // namespace

std::uint32_t audio_timestamp(std::int64_t unix_seconds) {
    return unix_seconds < 0 ? 0u
                            : static_cast<std::uint32_t>(static_cast<std::uint64_t>(unix_seconds));
}

WebSocketClient::WebSocketClient(asio::any_io_executor executor, WebSocketConfig config)
    : executor_(std::move(executor)),
      config_(std::move(config)),
      shared_(std::make_shared<Shared>()) {
    auto [tx, rx] = rt::make_channel<IncomingMessage>(executor_, kIncomingCapacity);
    incoming_tx_.emplace(std::move(tx));
    incoming_rx_.emplace(std::move(rx));
}

// Whoever watches the link learns that this client is gone, so it can look at
// what holds the slot now.
WebSocketClient::~WebSocketClient() { shared_->link_dropped(); }

asio::awaitable<void> WebSocketClient::set_token(std::string token) {
    auto guard = co_await shared_->token_lock.write();
    shared_->token = std::move(token);
}

std::optional<rt::Receiver<IncomingMessage>> WebSocketClient::take_incoming_rx() {
    auto rx = std::move(incoming_rx_);
    incoming_rx_.reset();
    return rx;
}

bool WebSocketClient::is_connected() const { return shared_->connected.load(); }

rt::Receiver<LinkDropped> WebSocketClient::watch_link(const asio::any_io_executor& executor) {
    auto [tx, rx] = rt::make_channel<LinkDropped>(executor, 1);
    std::lock_guard lock(shared_->watches_mutex);
    // The flag is read under the lock that link_dropped takes after clearing
    // it: a watch either sees it false here or is closed there.
    if (shared_->connected.load()) {
        // Watches whose watcher has gone are let go here, so repeated
        // watches of one long link do not pile up.
        std::erase_if(shared_->watches, [](const auto& sender) { return sender.is_closed(); });
        shared_->watches.push_back(std::move(tx));
    }
    return std::move(rx);
}

asio::awaitable<ConnectResult> WebSocketClient::connect() {
    std::optional<std::string> token;
    {
        auto guard = co_await shared_->token_lock.read();
        token = shared_->token;
    }
    if (!token) co_return ConnectResult{false, "No authentication token", std::nullopt};
    co_await shared_->set_state(PrivateState::Kind::Connecting, std::string());
    shared_->shutdown.store(false);

    const std::string& url = config_.url;
    const auto address = parse_ws_address(url);
    if (!address.parse_error.empty()) {
        co_return ConnectResult{false, "Failed to build WebSocket request: " + address.parse_error,
                                std::nullopt};
    }
    const std::string host = host_from_url(url);
    const std::string authorization = "Bearer " + *token;
    if (!valid_header_value(host) || !valid_header_value(authorization)) {
        co_return ConnectResult{
            false,
            std::string("Failed to build WebSocket request: invalid HTTP header value for ") +
                (valid_header_value(host) ? "Authorization" : "Host"),
            std::nullopt};
    }

    log()->info("Connecting to WebSocket: {}", url_for_log(url));
    WsConnectOutcome outcome;
    if (!address.connect_error.empty()) {
        outcome.error = address.connect_error;
    } else {
        if (!address.address->tls && !is_loopback_host(address.address->host)) {
            log()->warn(
                "Unencrypted WebSocket connection to {}: audio and sign-in travel in the clear",
                url_for_log(url));
        }
        WsConnectRequest request;
        request.tls = address.address->tls;
        request.host = address.address->host;
        request.port = address.address->port;
        request.target = address.address->target;
        request.headers = {
            {"Host", host},
            {"Upgrade", "websocket"},
            {"Connection", "Upgrade"},
            {"Sec-WebSocket-Key", ""},  // the transport puts the attempt's fresh key here
            {"Sec-WebSocket-Version", "13"},
            {"Authorization", authorization},
        };
        request.ca_file = config_.ca_file;
        request.connect_timeout = config_.connect_timeout;
        request.idle_timeout = config_.idle_timeout;
        request.write_timeout = config_.write_timeout;
        outcome = co_await ws_connect(executor_, std::move(request));
    }

    if (outcome.timed_out) {
        const auto text =
            "Connection timeout after " + seconds_text(config_.connect_timeout) + " seconds";
        log()->error("WebSocket {}", text);
        co_await shared_->set_state(PrivateState::Kind::Failed, text);
        co_return ConnectResult{false, text, std::nullopt};
    }
    if (!outcome.transport) {
        const auto text = "Connection failed: " + outcome.error;
        log()->error("WebSocket connection error: {}", text);
        co_await shared_->set_state(PrivateState::Kind::Failed, text);
        co_return ConnectResult{false, text, outcome.http_status};
    }

    auto transport = std::move(outcome.transport);
    auto [tx, rx] = rt::make_channel<Outgoing>(executor_, kOutgoingCapacity);
    {
        auto slot = co_await shared_->outgoing.lock();
        slot->sender.emplace(std::move(tx));
        slot->transport = transport;
    }
    co_await shared_->set_state(PrivateState::Kind::Connected, std::string());
    shared_->connected.store(true);
    log()->info("WebSocket connected and authenticated");

    // Both tasks run on the connection's strand.
    auto link = std::make_shared<Link>(transport->executor(), std::move(rx));
    rt::spawn(transport->executor(),
              [shared = shared_, transport, link]() mutable -> asio::awaitable<void> {
                  co_await run_writer(std::move(shared), std::move(transport), std::move(link));
              });
    rt::spawn(
        transport->executor(),
        [shared = shared_, transport, tx = *incoming_tx_, link]() mutable -> asio::awaitable<void> {
            co_await run_reader(std::move(shared), std::move(transport), std::move(tx),
                                std::move(link));
        });
    co_return ConnectResult{};
}

asio::awaitable<bool> WebSocketClient::queue(Outgoing message) {
    auto slot = co_await shared_->outgoing.lock();
    if (!slot->sender) co_return false;
    switch (slot->sender->try_send(message)) {
        case rt::TrySend::Sent:
            co_return true;
        case rt::TrySend::Closed:
            co_return false;
        case rt::TrySend::Full:
            break;
    }
    // A full channel means a slow or dead socket: wait for room, but not for ever.
    const auto sent = co_await rt::with_timeout(config_.send_room_timeout,
                                                slot->sender->send(std::move(message)));
    co_return sent.value_or(false);
}

asio::awaitable<bool> WebSocketClient::send_json(const JsonMessage& message) {
    // Named, not a braced temporary: g++ 12 destroys those twice when they
    // are handed to a coroutine.
    Outgoing out{Outgoing::Kind::Text,
                 std::make_shared<const std::string>(encode_json_message(message))};
    co_return co_await queue(std::move(out));
}

asio::awaitable<bool> WebSocketClient::send_start_recording(const RecordingContext& context) {
    JsonMessage message;
    message.type = std::string(message_type::start_recording);
    try {
        message.data = to_value(context);
    } catch (const std::exception&) {
        // A context that cannot become JSON goes out as null.
    }
    co_return co_await send_json(message);
}

asio::awaitable<bool> WebSocketClient::send_stop_recording() {
    JsonMessage message;
    message.type = std::string(message_type::stop_recording);
    co_return co_await send_json(message);
}

asio::awaitable<bool> WebSocketClient::send_binary(BinaryFrame frame) {
    const auto bytes = encode_binary_frame(frame);
    Outgoing out{Outgoing::Kind::Binary,
                 std::make_shared<const std::string>(bytes.begin(), bytes.end())};
    co_return co_await queue(std::move(out));
}

asio::awaitable<bool> WebSocketClient::send_audio(std::vector<std::uint8_t> chunk) {
    BinaryFrame frame;
    frame.kind = BinaryMessageType::AudioChunk;
    frame.sequence = sequence_.fetch_add(1);
    frame.timestamp = audio_timestamp(core::unix_now_secs_signed());
    frame.payload = std::move(chunk);
    co_return co_await send_binary(std::move(frame));
}

asio::awaitable<void> WebSocketClient::disconnect() {
    shared_->shutdown.exchange(true);
    shared_->connected.exchange(false);
    shared_->link_dropped();
    auto slot = co_await shared_->outgoing.lock();
    if (slot->sender) {
        if (slot->sender->try_send(Outgoing{Outgoing::Kind::Close, nullptr}) == rt::TrySend::Full) {
            // No room for the close frame: the socket is not draining. Close
            // the channel and the socket rather than wait on it.
            slot->sender.reset();
            if (auto transport = slot->transport.lock()) transport->cancel();
        }
    }
    co_await shared_->set_state(PrivateState::Kind::Disconnected, std::string());
    log()->info("WebSocket disconnected");
}

}  // namespace orvane::network
