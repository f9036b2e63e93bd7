/*
 * Checks that a pool has one extra thread for sockets, and that this thread stops and is torn down
 * in step with the pool. Handlers and tasks reach it through `socket_executor(pool)`; a posted
 * handler tells which thread it is, and a weak pointer to something a parked task holds tells when
 * that task is destroyed. The tests keep two endings apart: after `stop` nothing more runs but a
 * parked task survives, while `shutdown` destroys parked tasks with the runtime object still
 * there.
 */
#include "core/runtime/socket_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <memory>
#include <set>
#include <thread>

#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "support.hpp"

namespace asio = boost::asio;
namespace rt = orvane::core::runtime;
using namespace std::chrono_literals;
using rt::testing::kLimit;

namespace {

std::thread::id thread_of(const asio::any_io_executor& executor) {
    std::promise<std::thread::id> id;
    // `post` never runs the handler inside the call, as `dispatch` may, so the id comes from a
    // thread of the executor.
    asio::post(executor, [&] { id.set_value(std::this_thread::get_id()); });
    auto future = id.get_future();
    if (future.wait_for(kLimit) != std::future_status::ready)
        throw std::runtime_error("handler never ran");
    return future.get();
}

}  // namespace

TEST(SocketThread, OneThreadPerPoolApartFromThePoolThreads) {
    rt::Runtime runtime(4);
    const auto socket_thread = thread_of(rt::socket_executor(runtime.executor()));
    std::set<std::thread::id> pool_threads;
    for (int i = 0; i < 64; ++i) pool_threads.insert(thread_of(runtime.executor()));
    EXPECT_FALSE(pool_threads.contains(socket_thread));
    EXPECT_NE(socket_thread, std::this_thread::get_id());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(thread_of(rt::socket_executor(runtime.executor())), socket_thread);

    // Made while the first runtime is still alive: the id of a thread that has ended may be given
    // to a new one, and the comparison would then prove nothing.
    rt::Runtime other(1);
    EXPECT_NE(thread_of(rt::socket_executor(other.executor())), socket_thread);
}

TEST(SocketThread, StopsWithThePoolAndDropsWhatItDidNotRun) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    std::atomic<bool> ran_after_stop{false};
    {
        rt::Runtime runtime(2);
        const auto socket = rt::socket_executor(runtime.executor());
        // A task parked on the socket thread for ever, holding `held`.
        auto [tx, rx] = rt::make_channel<int>(runtime.executor(), 1);
        // Both captures are moved in, so the task is the sole owner of `held` and `watch` tells
        // when it is destroyed.
        rt::spawn(socket,
                  [rx = std::move(rx), held = std::move(held)]() mutable -> asio::awaitable<void> {
                      (void)co_await rx.recv();
                  });
        // A round trip through the one socket thread, queued behind the spawned task, gives that
        // task its turn to start and park before the stop.
        thread_of(socket);
        const auto start = std::chrono::steady_clock::now();
        runtime.stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        asio::post(socket, [&] { ran_after_stop = true; });
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(ran_after_stop.load());
        EXPECT_FALSE(watch.expired()) << "the parked task lives until the runtime goes";
    }
    EXPECT_TRUE(watch.expired()) << "destroying the runtime destroys the parked task";
    EXPECT_FALSE(ran_after_stop.load());
}

TEST(SocketThread, AHandlerAskingForTheExecutorWhileTheThreadStopsDoesNotHoldUpTheStop) {
    rt::Runtime runtime(2);
    const auto pool = runtime.executor();
    std::atomic<bool> began{false}, stopping{false}, asked{false};
    // The order is `began`, `stopping`, a pause for `stop` to reach its wait, then the request. If
    // `stop` held a lock while waiting and `socket_executor` needed the same one, the two would
    // block each other here.
    asio::post(rt::socket_executor(pool), [&] {
        began = true;
        while (!stopping.load()) std::this_thread::yield();
        // By now the stop is waiting for this handler to return.
        std::this_thread::sleep_for(50ms);
        (void)rt::socket_executor(pool);
        asked = true;
    });
    // A stop that came before the handler ran would drop it unrun.
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!began.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(began.load());
    auto stopped = std::async(std::launch::async, [&] {
        stopping = true;
        runtime.stop();
    });
    ASSERT_EQ(stopped.wait_for(kLimit), std::future_status::ready);
    EXPECT_TRUE(asked.load());
}

TEST(SocketThread, StoppingFromItsOwnHandlerNeitherHangsNorCrashes) {
    std::promise<void> stopped;
    {
        rt::Runtime runtime(2);
        // The stop is asked for on the very thread it would otherwise wait for, and `stopped` is
        // set once the call returns. The runtime is destroyed afterwards, from the test thread.
        asio::post(rt::socket_executor(runtime.executor()), [&] {
            runtime.stop();
            stopped.set_value();
        });
        ASSERT_EQ(stopped.get_future().wait_for(kLimit), std::future_status::ready);
    }
}

// A task of the pool that owns a socket of the socket thread and waits on it
// under a time-out of the pool (a connection attempt the service never
// answers): the shutdown destroys it with its socket while the socket
// thread's context is still there, and destroys the context only after.
TEST(SocketThread, AShutdownDestroysAPoolTaskThatOwnsASocketOfTheSocketThread) {
    // This context is never run: the kernel completes the connections into the listen queue by
    // itself, without an accept.
    asio::io_context peer_context;
    asio::ip::tcp::acceptor acceptor(peer_context, {asio::ip::make_address("127.0.0.1"), 0});
    // Lets the draining loop at the end of each round stop: with the queue empty, `accept` reports
    // an error instead of blocking.
    acceptor.non_blocking(true);
    const auto endpoint = acceptor.local_endpoint();
    for (int round = 0; round < 20; ++round) {
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> watch = held;
        std::atomic<bool> waiting{false};
        {
            rt::Runtime runtime(2);
            const auto pool = runtime.executor();
            rt::spawn(pool, [&, pool, held = std::move(held)]() -> asio::awaitable<void> {
                // The socket belongs to the socket thread's context while the coroutine runs on
                // the pool, so destroying the coroutine's frame needs that other context to be
                // alive still.
                asio::ip::tcp::socket socket(rt::socket_executor(pool));
                co_await socket.async_connect(endpoint, asio::use_awaitable);
                char byte = 0;
                waiting = true;
                // Accepted by the kernel, never read from or written to.
                (void)co_await rt::with_timeout(
                    30s, [](asio::ip::tcp::socket& s, char& b) -> asio::awaitable<void> {
                        co_await asio::async_read(s, asio::buffer(&b, 1), asio::use_awaitable);
                    }(socket, byte));
            });
            const auto deadline = std::chrono::steady_clock::now() + kLimit;
            while (!waiting.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ASSERT_TRUE(waiting.load());
            // `waiting` is set before the read begins; the pause gives the read and its time-out a
            // chance to be pending when the shutdown comes.
            std::this_thread::sleep_for(20ms);
            runtime.shutdown();
            EXPECT_TRUE(watch.expired()) << "the parked task still holds what it captured";
        }
        // The connection the kernel took for the acceptor.
        boost::system::error_code ec;
        while (!ec) acceptor.accept(ec).close();
    }
}
