// The plain (ws://) WebSocket half of the fake service, and the bare
// client the benchmarks compare against: both on websocket::stream over a
// TCP socket.
#include "support/fake_service_ws.hpp"

namespace orvane::testing {

namespace fake_service_detail {

// Takes its arguments by value, because a reference parameter could dangle once the coroutine
// suspends.
boost::asio::awaitable<void> serve_upgrade_plain(std::shared_ptr<FakeService::Impl> svc,
                                                 PlainSocket socket, std::string head) {
    co_await ws_impl::serve_upgrade(std::move(svc), std::move(socket), std::move(head));
}

}  // namespace fake_service_detail

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

struct BareWsClient::Impl {
    asio::io_context io;
    // Declared after io, whose context its socket uses, so that it is destroyed first.
    websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer buffer;
};

BareWsClient::BareWsClient(std::uint16_t port, const std::string& token)
    : impl_(std::make_unique<Impl>()) {
    auto& ws = impl_->ws;
    ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws.next_layer().set_option(tcp::no_delay(true));
    // Has to be set before handshake(), which applies the decorator to the upgrade request; the
    // token is captured by copy.
    ws.set_option(websocket::stream_base::decorator([token](websocket::request_type& r) {
        r.set(http::field::authorization, "Bearer " + token);
    }));
    ws.auto_fragment(false);
    ws.handshake("127.0.0.1:" + std::to_string(port), "/api/ws");
}

BareWsClient::~BareWsClient() {
    error_code ec;
    // Drops the TCP connection without a WebSocket close handshake; the error_code overload keeps
    // a failed close from throwing out of the destructor.
    impl_->ws.next_layer().close(ec);
}

std::string BareWsClient::round_trip(const std::string& text) {
    auto& d = *impl_;
    d.ws.text(true);
    d.ws.write(asio::buffer(text));
    // read() appends to the buffer, so the previous reply has to go first.
    d.buffer.clear();
    d.ws.read(d.buffer);
    return beast::buffers_to_string(d.buffer.data());
}

void BareWsClient::write_binary(const std::vector<std::uint8_t>& bytes) {
    // The message type stays set on the stream, so each sender chooses its own before writing.
    impl_->ws.binary(true);
    impl_->ws.write(asio::buffer(bytes));
}

}  // namespace orvane::testing
