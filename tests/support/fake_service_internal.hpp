// What the halves of the fake service share: the service state, the session
// interface and the hand-off of an upgrade request to the WebSocket half.
// No Beast here: only the WebSocket translation units pull it in.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_service.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {

namespace fake_service_detail {

// One open WebSocket session, driven from the service thread.
class SessionBase {
  public:
    virtual ~SessionBase() = default;
    virtual void send(bool text, std::string data) = 0;
    virtual void close_normal() = 0;
    virtual void drop(bool reset) = 0;
    virtual void go_silent() = 0;
};

using PlainSocket = boost::asio::ip::tcp::socket;
using TlsSocket = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

}  // namespace fake_service_detail

struct FakeService::Impl : std::enable_shared_from_this<FakeService::Impl> {
    Options opts;
    std::unique_ptr<TempDir> scratch;
    std::filesystem::path ca_file;
    std::unique_ptr<boost::asio::ssl::context> tls;
    std::unique_ptr<boost::asio::io_context> io;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> acceptor;
    std::uint16_t port = 0;
    std::thread thread;

    mutable std::mutex mu;
    mutable std::condition_variable cv;
    FakeServiceStats stats;                                 // under mu
    HttpHandler http_handler;                               // under mu
    std::function<bool(std::string_view)> token_validator;  // under mu
    int refuse_status = 0;                                  // under mu
    int refuse_times = 0;                                   // under mu
    std::atomic<bool> never_answer{false};
    std::atomic<bool> answer_stops{true};

    // Service thread only.
    bool silent = false;
    std::vector<std::weak_ptr<fake_service_detail::SessionBase>> sessions;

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
        boost::asio::post(
            *io, [self = shared_from_this(), f = std::forward<F>(f)]() mutable { f(*self); });
    }
};

namespace fake_service_detail {

// Answers a WebSocket upgrade whose request head (request line and headers,
// as received) is `head`: checks it, refuses it or runs the session until it
// ends. One per transport, each in a translation unit of its own.
boost::asio::awaitable<void> serve_upgrade_plain(std::shared_ptr<FakeService::Impl> svc,
                                                 PlainSocket socket, std::string head);
boost::asio::awaitable<void> serve_upgrade_tls(std::shared_ptr<FakeService::Impl> svc,
                                               TlsSocket stream, std::string head);

}  // namespace fake_service_detail

}  // namespace orvane::testing
