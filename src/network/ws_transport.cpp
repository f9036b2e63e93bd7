// Opening a WebSocket connection: the name lookup under the connect
// deadline, then the transport half for the URL's scheme.
#include "network/ws_transport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/socket_thread.hpp"
#include "network/ws_transport_open.hpp"

namespace orvane::network {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

}  // namespace

asio::awaitable<WsConnectOutcome> ws_connect(asio::any_io_executor executor, WsConnectRequest req) {
    try {
        const auto deadline = Clock::now() + req.connect_timeout;
        // The connection lives on the socket thread, not on the pool. That
        // thread alone runs its context, so it serialises the connection's
        // handlers as a strand would, without a strand's queue on every step.
        asio::any_io_executor strand = core::runtime::socket_executor(executor);

        // The resolver has no deadline of its own: a timer cancels it.
        auto resolver = std::make_shared<tcp::resolver>(strand);
        auto resolve_timed_out = std::make_shared<bool>(false);
        asio::steady_timer timer(strand);
        timer.expires_at(deadline);
        timer.async_wait([resolver, resolve_timed_out](error_code ec) {
            if (ec) return;
            *resolve_timed_out = true;
            resolver->cancel();
        });
        auto [ec, endpoints] = co_await resolver->async_resolve(req.host, req.port, kAwait);
        timer.cancel();
        if (*resolve_timed_out) {
            WsConnectOutcome out;
            out.timed_out = true;
            out.error = "timed out";
            co_return out;
        }
        if (ec) {
            WsConnectOutcome out;
            out.error = ec.message();
            co_return out;
        }
        if (req.tls) co_return co_await ws_detail::open_tls(strand, req, endpoints, deadline);
        co_return co_await ws_detail::open_plain(strand, req, endpoints, deadline);
    } catch (const std::exception& e) {
        WsConnectOutcome out;
        out.error = e.what();
        co_return out;
    }
}

}  // namespace orvane::network
