/*
 * Exercises time-outs, spawned tasks and the stopping of a runtime on real threads and real
 * clocks. The time-out tests hand a coroutine to `run_on`, which blocks the test thread until its
 * value or exception comes back; the others spawn or post work and follow it through atomics,
 * promises and a weak pointer. Waits that should be cut short last 30s while the elapsed time is
 * held under 10s, so one that ran out in full shows as a failure even on a slow machine.
 */
#include "core/runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <future>
#include <stdexcept>

#include "core/logging/capture.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/socket_thread.hpp"
#include "support.hpp"

namespace asio = boost::asio;
namespace rt = orvane::core::runtime;
using namespace std::chrono_literals;
using rt::testing::kLimit;
using rt::testing::run_on;

namespace {

using Clock = std::chrono::steady_clock;

// Sleeps for `duration` and records how it ended.
asio::awaitable<int> slow(Clock::duration duration, std::atomic<bool>& cancelled,
                          std::atomic<bool>& ended) {
    try {
        co_await rt::sleep_for(duration);
    } catch (const boost::system::system_error& e) {
        // A cancelled Asio timer completes with operation_aborted; another error would leave
        // `cancelled` false. The rethrow lets the caller see the cancellation instead of a normal
        // value.
        if (e.code() == asio::error::operation_aborted) cancelled = true;
        ended = true;
        throw;
    }
    ended = true;
    co_return 42;
}

}  // namespace

TEST(WithTimeout, FiresAndCancelsTheOperationBeforeReturning) {
    rt::Runtime runtime(4);
    std::atomic<bool> cancelled{false}, ended{false};
    const auto start = Clock::now();
    auto result = run_on(runtime.executor(), [&]() -> asio::awaitable<std::optional<int>> {
        auto r = co_await rt::with_timeout(20ms, slow(30s, cancelled, ended));
        // Read inside the coroutine, right after the await: checked after `run_on`, a loser still
        // unwinding would have had extra time to set the flag.
        EXPECT_TRUE(ended.load()) << "the loser must have finished when with_timeout returns";
        co_return r;
    });
    EXPECT_EQ(result, std::nullopt);
    EXPECT_TRUE(cancelled.load());
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST(WithTimeout, ReturnsTheValueWhenTheOperationFinishesFirst) {
    rt::Runtime runtime(4);
    std::atomic<bool> cancelled{false}, ended{false};
    const auto start = Clock::now();
    auto result = run_on(runtime.executor(), [&]() -> asio::awaitable<std::optional<int>> {
        co_return co_await rt::with_timeout(30s, slow(1ms, cancelled, ended));
    });
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(cancelled.load());
    EXPECT_LT(Clock::now() - start, 10s) << "the timer must be cancelled, not waited out";

    // An operation without a value gives a bool in place of an optional: true when it finished
    // before the deadline.
    EXPECT_TRUE(run_on(runtime.executor(), [&]() -> asio::awaitable<bool> {
        co_return co_await rt::with_timeout(30s, rt::sleep_for(1ms));
    }));
}

TEST(WithTimeout, PassesOnAnExceptionWithoutWaitingForTheDeadline) {
    rt::Runtime runtime(2);
    const auto start = Clock::now();
    EXPECT_THROW(run_on(runtime.executor(),
                        []() -> asio::awaitable<std::optional<int>> {
                            co_return co_await rt::with_timeout(30s, []() -> asio::awaitable<int> {
                                throw std::runtime_error("broken");
                                // Never reached, but it makes the lambda a coroutine. Without it
                                // the exception would leave the call itself, before `with_timeout`
                                // had started anything.
                                co_return 1;
                            }());
                        }),
                 std::runtime_error);
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST(WithTimeout, NestedDeadlineCancelsTheInnerOne) {
    rt::Runtime runtime(4);
    auto [tx, rx] = rt::make_channel<int>(runtime.executor(), 1);
    const auto start = Clock::now();
    auto finished = run_on(runtime.executor(), [&]() -> asio::awaitable<bool> {
        co_return co_await rt::with_timeout(
            20ms, [](rt::Receiver<int>& rx) -> asio::awaitable<void> {
                // Nothing is sent while this waits, so the outer 20ms has to end it: the
                // cancellation must pass through the inner time-out to the receive.
                auto inner = co_await rt::with_timeout(30s, rx.recv());
                (void)inner;
            }(rx));
    });
    EXPECT_FALSE(finished);
    EXPECT_LT(Clock::now() - start, 10s);
    // The cancelled receive left the channel usable.
    ASSERT_EQ(tx.try_send(3), rt::TrySend::Sent);
    EXPECT_EQ(rx.try_recv(), 3);
}

TEST(Spawn, AThrowingTaskIsLoggedAndTheRuntimeGoesOn) {
    // Declared outside the block, so it outlives the runtime and its lines are read after the
    // runtime has gone.
    orvane::core::logging::CaptureLog capture;
    {
        rt::Runtime runtime(2);
        rt::spawn(runtime.executor(), []() -> asio::awaitable<void> {
            co_await rt::sleep_for(1ms);
            throw std::runtime_error("task broke");
        });
        std::promise<int> later;
        rt::spawn(runtime.executor(), [&]() -> asio::awaitable<int> {
            // Ends well after the 1ms task has thrown, so the 7 shows that the pool still runs
            // handlers after the exception.
            co_await rt::sleep_for(20ms);
            later.set_value(7);
            co_return 7;
        });
        auto f = later.get_future();
        ASSERT_EQ(f.wait_for(kLimit), std::future_status::ready);
        EXPECT_EQ(f.get(), 7);
    }
    bool logged = false;
    for (const auto& line : capture.lines())
        logged |= line.level == spdlog::level::err && line.target == "orvane::core::runtime" &&
                  line.message.find("task broke") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(Runtime, StopsPromptlyWithTasksStillWaiting) {
    const auto start = Clock::now();
    std::atomic<bool> started{false};
    {
        rt::Runtime runtime(4);
        rt::spawn(runtime.executor(), [&]() -> asio::awaitable<void> {
            // The test waits for this flag, so the runtime is destroyed with a task that has
            // really begun.
            started = true;
            co_await rt::sleep_for(30s);
        });
        while (!started) std::this_thread::yield();
    }
    EXPECT_LT(Clock::now() - start, 10s);
}

// At the program's exit the tasks still parked hold the application that
// owns the runtime: shutdown destroys them while the runtime lives on.
TEST(Runtime, ShutdownDestroysTheParkedTasksBeforeTheRuntimeGoes) {
    auto held = std::make_shared<int>(0);
    // Each of the three tasks captures a copy of `held`. After the reset below those copies are
    // the owners, so `watch` expires once all three are destroyed.
    std::weak_ptr<int> watch = held;
    std::atomic<int> parked{0};
    std::atomic<bool> ran_after{false};
    rt::Runtime runtime(2);
    const auto pool = runtime.executor();
    // On a timer of the pool, and on a timer and a socket of the socket thread.
    rt::spawn(pool, [&parked, held]() -> asio::awaitable<void> {
        ++parked;
        co_await rt::sleep_for(30s);
    });
    rt::spawn(rt::socket_executor(pool), [&parked, held]() -> asio::awaitable<void> {
        ++parked;
        co_await rt::sleep_for(30s);
    });
    rt::spawn(rt::socket_executor(pool), [&parked, held]() -> asio::awaitable<void> {
        // Port 0 lets the system pick a free one. The test never connects to it, so the accept
        // stays pending until the shutdown.
        asio::ip::tcp::acceptor acceptor(co_await asio::this_coro::executor,
                                         {asio::ip::make_address("127.0.0.1"), 0});
        ++parked;
        (void)co_await acceptor.async_accept(asio::use_awaitable);
    });
    held.reset();
    const auto deadline = Clock::now() + kLimit;
    while (parked.load() < 3 && Clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(parked.load(), 3);
    // The last one parks right after it counted.
    std::this_thread::sleep_for(50ms);

    runtime.shutdown();
    EXPECT_TRUE(watch.expired()) << "a parked task still holds what it captured";
    // The runtime object still exists here, so this tests the shutdown itself and not the
    // destructor: the handler must be left unrun.
    asio::post(pool, [&] { ran_after = true; });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ran_after.load());
}

TEST(Runtime, ShutdownFromItsOwnHandlerOnlyStops) {
    std::promise<void> done;
    {
        rt::Runtime runtime(2);
        // Runs on a pool thread, which cannot join itself: `shutdown` has to come back here for
        // `done` to be set. The end of the block then destroys the runtime from the test thread.
        asio::post(runtime.executor(), [&] {
            runtime.shutdown();
            done.set_value();
        });
        ASSERT_EQ(done.get_future().wait_for(kLimit), std::future_status::ready);
    }
}
