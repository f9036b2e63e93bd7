/*
 * Checks that an awaitable mutex admits one holder at a time, serves its waiters in arrival order
 * and is released through its guards, and that a value kept behind such a lock is reached through
 * a held handle. Two tests first take the mutex on the test thread with try_lock, queue coroutines
 * behind it on a strand so that their order is known, then unlock and watch who gets in. Waits on
 * futures are bounded by kLimit, so a lost wake-up shows as a failed assertion.
 */
#include "core/runtime/async_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <future>
#include <numeric>
#include <vector>

#include "core/runtime/runtime.hpp"
#include "support.hpp"

namespace asio = boost::asio;
namespace rt = orvane::core::runtime;
using namespace std::chrono_literals;
using rt::testing::kLimit;
using rt::testing::run_on;

TEST(AsyncMutex, ServesHundredWaitersInArrivalOrder) {
    rt::Runtime runtime(4);
    rt::AsyncMutex mutex;
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder);

    constexpr int kWaiters = 100;
    std::vector<int> order;  // touched only while holding the mutex
    // Counted after the guard is released, hence outside the mutex, so it has to be atomic.
    std::atomic<int> finished{0};
    std::promise<void> all_finished;
    // The starts run one after another on a strand, each up to its wait, which fixes
    // the arrival order; the hand-overs then run across the pool's threads.
    auto arrivals = asio::make_strand(runtime.executor());
    for (int i = 0; i < kWaiters; ++i) {
        asio::co_spawn(
            arrivals,
            [&, i]() -> asio::awaitable<void> {
                auto guard = co_await mutex.lock();
                order.push_back(i);
                co_await rt::testing::yield();
                // Unlocking before counting matters: once the last waiter fulfils the promise the
                // mutex is already free, which the closing try_lock relies on.
                guard.unlock();
                if (++finished == kWaiters) all_finished.set_value();
            },
            asio::detached);
    }
    // This empty coroutine goes through the same strand behind the 100 starts, so its completion
    // means that each of them has run up to its lock().
    run_on(arrivals, []() -> asio::awaitable<void> { co_return; });  // every waiter has queued
    EXPECT_FALSE(mutex.try_lock())
        << "a free mutex with waiters queued must not be taken by try_lock";
    // Reading order from the test thread is no race here: holder still has the mutex, so no waiter
    // can be appending.
    EXPECT_TRUE(order.empty());

    holder->unlock();
    ASSERT_EQ(all_finished.get_future().wait_for(kLimit), std::future_status::ready);
    std::vector<int> expected(kWaiters);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, ExcludesUnderContention) {
    rt::Runtime runtime(4);
    rt::AsyncMutex mutex;
    // Plain fields on purpose: the mutex under test is their only protection across the four
    // threads.
    struct Shared {
        int value = 0;
        bool inside = false;
        int overlaps = 0;
    } shared;

    constexpr int kTasks = 32;
    constexpr int kRounds = 200;
    std::vector<std::future<void>> tasks;
    for (int t = 0; t < kTasks; ++t) {
        tasks.push_back(asio::co_spawn(
            runtime.executor(),
            [&, t]() -> asio::awaitable<void> {
                for (int round = 0; round < kRounds; ++round) {
                    std::optional<rt::AsyncMutex::Guard> guard;
                    if (t % 2 == 0) guard = mutex.try_lock();  // half of them try first
                    // A failed try_lock leaves guard empty and the task queues instead. The guard
                    // lives for one round, so its destructor releases the mutex before the next
                    // one.
                    if (!guard) guard.emplace(co_await mutex.lock());
                    if (shared.inside) ++shared.overlaps;
                    shared.inside = true;
                    const int seen = shared.value;
                    co_await rt::testing::yield();  // a lost update shows when exclusion fails
                    // If two tasks were inside together and both had read 5, both would write 6
                    // and the total would fall short of 32 * 200 = 6400.
                    shared.value = seen + 1;
                    shared.inside = false;
                }
            },
            asio::use_future));
    }
    for (auto& task : tasks) ASSERT_EQ(task.wait_for(kLimit), std::future_status::ready);
    for (auto& task : tasks) task.get();
    EXPECT_EQ(shared.overlaps, 0);
    EXPECT_EQ(shared.value, kTasks * kRounds);
}

TEST(AsyncMutex, GuardReleasesOnUnlockMoveAndDestruction) {
    rt::AsyncMutex mutex;
    {
        auto guard = mutex.try_lock();
        ASSERT_TRUE(guard);
        EXPECT_FALSE(mutex.try_lock());
        rt::AsyncMutex::Guard moved = std::move(*guard);
        guard.reset();  // the moved-from guard releases nothing
        EXPECT_FALSE(mutex.try_lock());
        moved.unlock();
        EXPECT_TRUE(mutex.try_lock());  // a temporary: taken and released at once
        auto again = mutex.try_lock();
        ASSERT_TRUE(again);
        // At the end of the block moved releases the mutex, while again, now moved from, releases
        // nothing; the try_lock after the block depends on both.
        moved = std::move(*again);  // assigning over an unlocked guard keeps the lock held
        EXPECT_FALSE(mutex.try_lock());
    }
    EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, WaiterThatTimesOutLeavesTheQueue) {
    rt::Runtime runtime(4);
    rt::AsyncMutex mutex;
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder);
    auto strand = asio::make_strand(runtime.executor());

    // Queued first, gives up first; the waiter behind it must not be stuck behind it.
    auto gave_up = asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<bool> {
            co_return (co_await rt::with_timeout(30ms, mutex.lock())).has_value();
        },
        asio::use_future);
    // Shares the strand with the coroutine above, so it queues second.
    auto patient = asio::co_spawn(
        strand, [&]() -> asio::awaitable<void> { auto guard = co_await mutex.lock(); },
        asio::use_future);

    ASSERT_TRUE(rt::testing::ready(gave_up, kLimit));
    EXPECT_FALSE(gave_up.get());
    // The waiter in front has left, but holder still has the mutex: a time-out must not hand the
    // lock on.
    EXPECT_FALSE(rt::testing::ready(patient, 20ms));
    holder->unlock();
    ASSERT_TRUE(rt::testing::ready(patient, kLimit));
    patient.get();
    EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutexed, GivesAccessOnlyThroughTheLock) {
    rt::Runtime runtime(2);
    // Starts as {7, 7, 7}; the first block makes it {7, 7, 7, 8} and then {1, 7, 7, 8}.
    rt::AsyncMutexed<std::vector<int>> numbers(3, 7);
    auto result = run_on(runtime.executor(), [&]() -> asio::awaitable<std::vector<int>> {
        {
            auto locked = co_await numbers.lock();
            locked->push_back(8);
            auto moved = std::move(locked);
            (*moved)[0] = 1;
            // Still held through the moved-to handle.
            const auto r1 = co_await rt::with_timeout(10ms, numbers.lock());
            EXPECT_FALSE(r1);
        }
        // Can be granted only because the end of the block destroyed the moved-to handle. The
        // vector is copied out while this new handle is still held.
        auto locked = co_await numbers.lock();
        co_return *locked;
    });
    EXPECT_EQ(result, (std::vector<int>{1, 7, 7, 8}));
}
