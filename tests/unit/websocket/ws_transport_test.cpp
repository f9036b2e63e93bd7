// The transport under the client: TLS always verifies the peer (trusting the
// test CA through the CA-file option only), and refusals keep their status.
#include "network/ws_transport.hpp"

#include <gtest/gtest.h>

#include "core/runtime/runtime.hpp"
#include "support/fake_service.hpp"
#include "support/sync_await.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"

namespace orvane::network {
namespace {

using testing::FakeService;
using testing::FakeServiceOptions;
using namespace std::chrono_literals;

WsConnectRequest request_for(const FakeService& svc, bool tls, std::string host = "127.0.0.1") {
    WsConnectRequest r;
    r.tls = tls;
    r.host = host;
    r.port = std::to_string(svc.port());
    r.target = "/api/ws";
    r.headers = {{"Host", host + ":" + r.port},   {"Upgrade", "websocket"},
                 {"Connection", "Upgrade"},       {"Sec-WebSocket-Key", ""},
                 {"Sec-WebSocket-Version", "13"}, {"Authorization", "Bearer test-access-token"}};
    r.connect_timeout = 5s;
    return r;
}

WsConnectOutcome connect(core::runtime::Runtime& rt, WsConnectRequest r) {
    return testing::sync_await(rt.executor(), [r]() -> boost::asio::awaitable<WsConnectOutcome> {
        co_return co_await ws_connect(co_await boost::asio::this_coro::executor, r);
    });
}

class WsTransportTls : public ::testing::Test {
  protected:
    core::runtime::Runtime rt{2};
    testing::TempDir dir;
    testing::TestCa ca = testing::TestCa::create(dir.path());
};

TEST_F(WsTransportTls, TrustsTheTestCaThroughTheCaFile) {
    FakeServiceOptions o;
    o.tls = true;
    o.cert_file = ca.server_cert;
    o.key_file = ca.server_key;
    FakeService svc(o);
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        auto r = request_for(svc, true, host);
        r.ca_file = ca.ca_cert;
        const auto out = connect(rt, r);
        EXPECT_TRUE(out.transport) << host << ": " << out.error;
    }
}

TEST_F(WsTransportTls, RefusesAnUntrustedCertificate) {
    FakeServiceOptions o;
    o.tls = true;
    o.cert_file = ca.server_cert;
    o.key_file = ca.server_key;
    FakeService svc(o);
    const auto out = connect(rt, request_for(svc, true));  // no CA file: only the system's roots
    EXPECT_FALSE(out.transport);
    EXPECT_NE(out.error.find("certificate verify failed"), std::string::npos) << out.error;
    EXPECT_TRUE(svc.stats().upgrades.empty());
}

TEST_F(WsTransportTls, RefusesACertificateForAnotherHost) {
    FakeServiceOptions o;
    o.tls = true;
    o.cert_file = ca.other_cert;  // signed by the trusted CA, but for other.invalid
    o.key_file = ca.other_key;
    FakeService svc(o);
    auto r = request_for(svc, true);
    r.ca_file = ca.ca_cert;
    const auto out = connect(rt, r);
    EXPECT_FALSE(out.transport);
    EXPECT_FALSE(out.error.empty());
    EXPECT_TRUE(svc.stats().upgrades.empty());
}

TEST(WsTransport, RefusalKeepsStatusAndReason) {
    core::runtime::Runtime rt{2};
    FakeService svc;
    for (const auto& [status, text] :
         std::vector<std::pair<int, std::string>>{{403, "HTTP error: 403 Forbidden"},
                                                  {401, "HTTP error: 401 Unauthorized"},
                                                  {500, "HTTP error: 500 Internal Server Error"}}) {
        svc.refuse_upgrades(status, 1);
        const auto out = connect(rt, request_for(svc, false));
        EXPECT_FALSE(out.transport);
        EXPECT_EQ(out.http_status, static_cast<unsigned>(status));
        EXPECT_EQ(out.error, text);
        EXPECT_FALSE(out.timed_out);
    }
}

}  // namespace
}  // namespace orvane::network
