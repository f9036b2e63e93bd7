// The TLS (wss://) WebSocket half of the fake service.
#include <boost/asio/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "support/fake_service_ws.hpp"

namespace orvane::testing::fake_service_detail {

boost::asio::awaitable<void> serve_upgrade_tls(std::shared_ptr<FakeService::Impl> svc,
                                               TlsSocket stream, std::string head) {
    co_await ws_impl::serve_upgrade(std::move(svc), std::move(stream), std::move(head));
}

}  // namespace orvane::testing::fake_service_detail
