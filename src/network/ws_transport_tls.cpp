// The WebSocket transport over TLS (wss://): peer and host name verified.
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "network/ws_stream_transport.hpp"

namespace orvane::network::ws_detail {

namespace {

// A fresh context for each connection, because the trusted roots depend on req.ca_file. That file
// adds to the system's roots and doesn't replace them; if it can't be loaded, the call throws and
// ws_connect turns the exception into the outcome's error.
std::shared_ptr<ssl::context> client_tls_context(const WsConnectRequest& req) {
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
    ctx->set_default_verify_paths();
    if (req.ca_file) ctx->load_verify_file(req.ca_file->string());
    // Without this the handshake would go through even when the server's certificate leads to no
    // loaded root.
    ctx->set_verify_mode(ssl::verify_peer);
    return ctx;
}

}  // namespace

asio::awaitable<WsConnectOutcome> open_tls(asio::any_io_executor strand,
                                           const WsConnectRequest& req,
                                           const tcp::resolver::results_type& endpoints,
                                           Clock::time_point deadline) {
    auto t = std::make_shared<Transport<ssl::stream<beast::tcp_stream>>>(
        strand, client_tls_context(req), req);
    co_return co_await t->open(req, endpoints, deadline);
}

}  // namespace orvane::network::ws_detail
