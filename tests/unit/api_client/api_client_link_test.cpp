// What the REST client does about the link itself: a write dropped by the
// server is never sent a second time, and plain HTTP to another machine is
// named in the log.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "api_client/api_client.hpp"
#include "core/logging/capture.hpp"
#include "support/sync_await.hpp"

namespace orvane::api_client {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using testing::sync_await;
using Level = spdlog::level::level_enum;

// A keep-alive HTTP server on 127.0.0.1 that answers every GET with an empty
// JSON object and keeps the connection open, and drops every other request:
// it reads the request whole, counts it and closes the connection without an
// answer, as a server does that goes away while a kept connection is idle.
class DroppingServer {
  public:
    DroppingServer() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
        asio::co_spawn(io_, accept_loop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~DroppingServer() {
        io_.stop();
        thread_.join();
    }

    std::string base_url() const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
    }

    // Requests that arrived whole, by method.
    std::size_t arrived(const std::string& method) const {
        std::lock_guard lock(mutex_);
        const auto it = arrived_.find(method);
        return it == arrived_.end() ? 0 : it->second;
    }
    std::size_t connections() const {
        std::lock_guard lock(mutex_);
        return connections_;
    }

  private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
            {
                std::lock_guard lock(mutex_);
                ++connections_;
            }
            asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
        }
    }

    static std::size_t content_length(std::string head) {
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto at = head.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        static const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        std::string buffer;
        try {
            for (;;) {
                const std::size_t head_size = co_await asio::async_read_until(
                    socket, asio::dynamic_buffer(buffer), "\r\n\r\n", asio::use_awaitable);
                const std::string head = buffer.substr(0, head_size);
                buffer.erase(0, head_size);
                const std::size_t body = content_length(head);
                if (buffer.size() < body) {
                    co_await asio::async_read(socket, asio::dynamic_buffer(buffer),
                                              asio::transfer_exactly(body - buffer.size()),
                                              asio::use_awaitable);
                }
                buffer.erase(0, body);
                const std::string method = head.substr(0, head.find(' '));
                {
                    std::lock_guard lock(mutex_);
                    ++arrived_[method];
                }
                if (method != "GET") co_return;  // closed without an answer
                co_await asio::async_write(socket, asio::buffer(answer), asio::use_awaitable);
            }
        } catch (const std::exception&) {
            // The client went away.
        }
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, std::size_t> arrived_;
    std::size_t connections_ = 0;
};

template <class T>
std::string failure_of(const core::Result<T>& r) {
    return r.ok() ? std::string("(no failure)") : r.error();
}

TEST(ApiClientLink, AWriteDroppedOnAKeptConnectionIsNotSentAgain) {
    struct Case {
        const char* what;
        const char* method;
        std::function<std::string(ApiClient&)> call;  // the failure text
    };
    const std::vector<Case> cases = {
        {"login", "POST",
         [](ApiClient& c) { return failure_of(sync_await(c.login("ann@example.com", "pw"))); }},
        {"registration", "POST",
         [](ApiClient& c) {
             return failure_of(sync_await(c.register_user("ann@example.com", "pw", std::nullopt)));
         }},
        {"refresh", "POST",
         [](ApiClient& c) { return failure_of(sync_await(c.refresh_token("rt-1")).response); }},
        {"preference update", "PATCH",
         [](ApiClient& c) {
             records::UserPreferenceUpdate update;
             update.preferred_ai_model = "m";
             return failure_of(sync_await(c.update_preferences(update)));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DroppingServer server;
        ApiClientOptions options;
        options.worker_threads = 1;
        ApiClient client(server.base_url(), options);
        sync_await(client.set_access_token(std::string("tok")));
        // A GET leaves a kept connection behind, which a later request could reuse.
        (void)sync_await(client.get_available_models());
        ASSERT_EQ(server.arrived("GET"), 1u);

        const std::string error = c.call(client);
        EXPECT_EQ(error.rfind("请求失败: ", 0), 0u) << error;
        EXPECT_EQ(server.arrived(c.method), 1u);
        EXPECT_EQ(server.connections(), 2u);
    }
}

// A port on 127.0.0.1 with nothing listening.
unsigned short closed_port() {
    asio::io_context io;
    tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

TEST(ApiClientLink, PlainHttpToAnotherMachineIsWarnedAboutOncePerServer) {
    const std::string port = std::to_string(closed_port());
    struct Case {
        std::string base;
        std::string warned;  // the URL in the warning; empty: no warning
    };
    const std::vector<Case> cases = {
        {"http://192.0.2.1:9", "http://192.0.2.1:9"},
        {"HTTP://user:secret@192.0.2.1:9/base", "HTTP://192.0.2.1:9/base"},
        {"https://192.0.2.1:9", ""},
        {"http://127.0.0.1:" + port, ""},
        {"http://127.8.9.10:" + port, ""},
        {"http://localhost:" + port, ""},
        {"http://[::1]:" + port, ""},
    };
    ApiClientOptions options;
    options.connect_timeout = std::chrono::milliseconds(200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        core::logging::CaptureLog capture;
        ApiClient client(c.base, options);
        EXPECT_FALSE(sync_await(client.login("ann@example.com", "pw")).ok());
        EXPECT_FALSE(sync_await(client.register_user("ann@example.com", "pw", std::nullopt)).ok());
        const std::string warning = "Unencrypted HTTP connection to " + c.warned +
                                    ": passwords and tokens travel in the clear";
        EXPECT_EQ(capture.count(Level::warn, "Unencrypted HTTP connection"),
                  c.warned.empty() ? 0u : 1u);
        if (!c.warned.empty()) {
            EXPECT_TRUE(capture.contains(Level::warn, warning));
        }
        for (const auto& line : capture.lines())
            EXPECT_EQ(line.message.find("secret"), std::string::npos);
    }
}

}  // namespace
}  // namespace orvane::api_client
