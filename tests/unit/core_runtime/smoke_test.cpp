/*
 * Takes an async mutex, a read lock, a channel and a time-out through one coroutine, as a quick
 * check that they build and work together.
 */
#include <gtest/gtest.h>

#include "core/runtime/async_mutex.hpp"
#include "core/runtime/async_rwlock.hpp"
#include "core/runtime/blocking_channel.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"
#include "support.hpp"

namespace rt = orvane::core::runtime;
using namespace std::chrono_literals;

TEST(Smoke, Compiles) {
    rt::Runtime runtime(4);
    rt::AsyncMutex m;
    rt::AsyncRwLock l;
    auto [tx, rx] = rt::make_channel<int>(runtime.executor(), 2);
    int v = rt::testing::run_on(runtime.executor(), [&]() -> boost::asio::awaitable<int> {
        auto g = co_await m.lock();
        auto r = co_await l.read();
        // Room for two values lets the send complete before the same coroutine receives.
        co_await tx.send(5);
        auto x = co_await rx.recv();
        auto t = co_await rt::with_timeout(10ms, rt::sleep_for(1s));
        EXPECT_FALSE(t);
        co_return *x;
    });
    EXPECT_EQ(v, 5);
}
