/*
 * Checks that an awaitable read-write lock lets readers share, gives a writer sole access, and
 * makes readers that arrive after a queued writer wait behind it. Where order matters, a reader
 * guard is first taken and kept by the test thread, then a writer and later readers are queued
 * from one strand. A short time-out that expires shows that a request is blocked; a long one that
 * succeeds shows that it is granted. The last test mixes both kinds of access on four threads and
 * counts overlaps.
 */
#include "core/runtime/async_rwlock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/strand.hpp>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/runtime.hpp"
#include "support.hpp"

namespace asio = boost::asio;
namespace rt = orvane::core::runtime;
using namespace std::chrono_literals;
using rt::testing::kLimit;
using rt::testing::ready;
using rt::testing::run_on;

TEST(AsyncRwLock, ReadersShareAndAWriterExcludesEveryone) {
    rt::Runtime runtime(4);
    rt::AsyncRwLock lock;
    run_on(runtime.executor(), [&]() -> asio::awaitable<void> {
        {
            auto first = co_await lock.read();
            auto second = co_await rt::with_timeout(5s, lock.read());
            EXPECT_TRUE(second) << "a second reader must get in beside the first";
            // Both read guards are alive until the block ends, so the writer has to run into its
            // time-out; the write after the block then gets the lock.
            const auto r1 = co_await rt::with_timeout(20ms, lock.write());
            EXPECT_FALSE(r1);
        }
        auto writer = co_await lock.write();
        const auto r2 = co_await rt::with_timeout(20ms, lock.read());
        EXPECT_FALSE(r2);
        const auto r3 = co_await rt::with_timeout(20ms, lock.write());
        EXPECT_FALSE(r3);
        writer.unlock();
        // Also shows that the two requests that timed out left nothing behind: a stale writer in
        // the queue would hold this reader back.
        const auto r4 = co_await rt::with_timeout(5s, lock.read());
        EXPECT_TRUE(r4);
    });
}

TEST(AsyncRwLock, QueuedWriterHoldsBackLaterReaders) {
    rt::Runtime runtime(4);
    rt::AsyncRwLock lock;
    // The guard is moved out of the coroutine, so the read lock outlives it and is held by the
    // test thread until unlocked below.
    auto first_reader = run_on(runtime.executor(),
                               [&]() -> asio::awaitable<std::optional<rt::AsyncRwLock::ReadGuard>> {
                                   co_return co_await lock.read();
                               });

    // Readers may hold the lock at the same time, so the lock under test cannot be relied on to
    // protect order.
    std::mutex order_mutex;
    std::vector<std::string> order;
    auto record = [&](std::string who) {
        std::lock_guard guard(order_mutex);
        order.push_back(std::move(who));
    };
    // Arrival order fixed by the strand: the writer, then two readers.
    auto arrivals = asio::make_strand(runtime.executor());
    auto writer = asio::co_spawn(
        arrivals,
        [&]() -> asio::awaitable<void> {
            auto guard = co_await lock.write();
            record("writer");
            // Keeps the write lock across a suspension, so a reader let in too early could record
            // its name between the two writer entries.
            co_await rt::sleep_for(5ms);
            record("writer done");
        },
        asio::use_future);
    std::vector<std::future<void>> readers;
    for (const char* name : {"reader 2", "reader 3"}) {
        readers.push_back(asio::co_spawn(
            arrivals,
            [&, name]() -> asio::awaitable<void> {
                auto guard = co_await lock.read();
                record(name);
            },
            asio::use_future));
    }

    // Only a reader holds the lock at this point, so sharing alone would admit this one; it is the
    // queued writer that keeps it out.
    EXPECT_FALSE(ready(readers[0], 20ms))
        << "a reader arriving after a queued writer must wait for it";
    first_reader->unlock();
    ASSERT_TRUE(ready(writer, kLimit));
    for (auto& reader : readers) ASSERT_TRUE(ready(reader, kLimit));
    // The two readers may enter together, so only the writer's two entries have a fixed place.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], "writer");
    EXPECT_EQ(order[1], "writer done");
}

TEST(AsyncRwLock, WriterThatGivesUpLetsTheReadersBehindItIn) {
    rt::Runtime runtime(4);
    rt::AsyncRwLock lock;
    // Held to the end of the test. It is declared after lock, so the guard is destroyed before the
    // lock it belongs to.
    auto first_reader = run_on(runtime.executor(),
                               [&]() -> asio::awaitable<std::optional<rt::AsyncRwLock::ReadGuard>> {
                                   co_return co_await lock.read();
                               });
    auto arrivals = asio::make_strand(runtime.executor());
    auto writer = asio::co_spawn(
        arrivals,
        [&]() -> asio::awaitable<bool> {
            co_return (co_await rt::with_timeout(30ms, lock.write())).has_value();
        },
        asio::use_future);
    // Compatible with the first reader and blocked only by the writer ahead of it, so the writer's
    // time-out has to wake it; no unlock will.
    auto reader = asio::co_spawn(
        arrivals, [&]() -> asio::awaitable<void> { auto guard = co_await lock.read(); },
        asio::use_future);

    ASSERT_TRUE(ready(writer, kLimit));
    EXPECT_FALSE(writer.get());
    // The first reader still holds the lock: the waiting reader shares it.
    EXPECT_TRUE(ready(reader, kLimit));
}

TEST(AsyncRwLock, WritersAndReadersUnderContention) {
    rt::Runtime runtime(4);
    rt::AsyncRwLock lock;
    std::atomic<int> readers_inside{0};
    std::atomic<int> writers_inside{0};
    std::atomic<int> violations{0};
    // Not atomic: writers alone touch it, under the write lock, so a lost update reveals two
    // writers at once.
    int value = 0;

    std::vector<std::future<void>> tasks;
    for (int t = 0; t < 16; ++t) {
        tasks.push_back(asio::co_spawn(
            runtime.executor(),
            [&, t]() -> asio::awaitable<void> {
                for (int round = 0; round < 100; ++round) {
                    // Over 100 rounds each task meets this condition 25 times, at staggered
                    // rounds: task 1 writes in rounds 3, 7, 11 and so on.
                    if ((t + round) % 4 == 0) {
                        auto guard = co_await lock.write();
                        // Writers and readers both count themselves in before looking at the other
                        // side, so when a writer and a reader overlap at least one of them
                        // notices.
                        if (writers_inside.fetch_add(1) != 0 || readers_inside.load() != 0)
                            ++violations;
                        const int seen = value;
                        co_await rt::testing::yield();
                        value = seen + 1;
                        // Counted out while the guard is still held; after the release, the next
                        // holder could see the old count and report a false violation.
                        writers_inside.fetch_sub(1);
                    } else {
                        auto guard = co_await lock.read();
                        readers_inside.fetch_add(1);
                        if (writers_inside.load() != 0) ++violations;
                        co_await rt::testing::yield();
                        readers_inside.fetch_sub(1);
                    }
                }
            },
            asio::use_future));
    }
    for (auto& task : tasks) ASSERT_TRUE(ready(task, kLimit));
    for (auto& task : tasks) task.get();
    EXPECT_EQ(violations.load(), 0);
    // 16 tasks with 25 writes each give 400.
    EXPECT_EQ(value, 16 * 100 / 4);
}
