// The WebSocket transport over plain TCP (ws://).
#include "network/ws_stream_transport.hpp"

namespace orvane::network::ws_detail {

asio::awaitable<WsConnectOutcome> open_plain(asio::any_io_executor strand,
                                             const WsConnectRequest& req,
                                             const tcp::resolver::results_type& endpoints,
                                             Clock::time_point deadline) {
    // Null stands where open_tls hands over its TLS context. The coroutine frame holds t until
    // open has finished, and ws_connect, which awaits this call, keeps req and endpoints alive
    // meanwhile.
    auto t = std::make_shared<Transport<beast::tcp_stream>>(strand, nullptr, req);
    co_return co_await t->open(req, endpoints, deadline);
}

}  // namespace orvane::network::ws_detail
