/*
 * Checks a channel whose receiver blocks its thread: values sent by other threads arrive in each
 * sender's order, and the receiver sees the close once the last sender is gone and the buffer is
 * empty. Senders are moved or copied into thread closures, so a thread's end is what drops them.
 */
#include "core/runtime/blocking_channel.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace rt = orvane::core::runtime;
using namespace std::chrono_literals;

TEST(BlockingChannel, ClosesWhenTheLastSenderThreadIsDone) {
    constexpr int kThreads = 3;
    constexpr int kEach = 200;
    auto [tx, rx] = rt::make_blocking_channel<std::pair<int, int>>();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread owns a copy of the sender. With the original dropped as well, the receive
        // loop ends only after all three closures are gone, which is why joining can wait until
        // after it.
        threads.emplace_back([t, sender = tx]() mutable {
            for (int i = 0; i < kEach; ++i) sender.send({t, i});
        });
    }
    { auto original = std::move(tx); }

    std::map<int, std::vector<int>> by_thread;
    while (auto v = rx.recv()) by_thread[v->first].push_back(v->second);
    for (auto& thread : threads) thread.join();

    ASSERT_EQ(by_thread.size(), static_cast<std::size_t>(kThreads));
    std::vector<int> expected(kEach);
    for (int i = 0; i < kEach; ++i) expected[i] = i;
    // Values of different threads may interleave freely; only the order within one thread is
    // checked.
    for (const auto& [t, values] : by_thread) EXPECT_EQ(values, expected) << "thread " << t;
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(BlockingChannel, RecvForTellsTimeoutFromClosed) {
    auto [tx, rx] = rt::make_blocking_channel<int>();
    auto sender = std::make_optional(std::move(tx));

    EXPECT_EQ(rx.recv_for(10ms).status, rt::RecvStatus::Timeout) << "open and empty";
    ASSERT_TRUE(sender->send(4));
    auto value = rx.recv_for(10ms);
    EXPECT_EQ(value.status, rt::RecvStatus::Value);
    EXPECT_EQ(value.value, 4);

    ASSERT_TRUE(sender->send(5));
    // Closes the channel while 5 is still buffered.
    sender.reset();
    value = rx.recv_for(10s);
    EXPECT_EQ(value.status, rt::RecvStatus::Value) << "buffered values come before the close";
    EXPECT_EQ(value.value, 5);
    EXPECT_EQ(rx.recv_for(10s).status, rt::RecvStatus::Closed)
        << "closed must not wait out the time-out";
}

TEST(BlockingChannel, WaitingReceiverWakesForAValueAndForTheClose) {
    auto [tx, rx] = rt::make_blocking_channel<int>();
    std::thread sender([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        tx.send(1);
        std::this_thread::sleep_for(20ms);
    });  // tx goes with the thread's closure
    // The first sleep makes it likely that the receiver is already blocked when the value is sent.
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv_for(10s).status, rt::RecvStatus::Closed);
    sender.join();
}

TEST(BlockingChannel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = rt::make_blocking_channel<int>();
    EXPECT_TRUE(tx.send(1));
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(2));
}
