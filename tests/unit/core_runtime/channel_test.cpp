/*
 * Checks a bounded awaitable channel: sends wait when the buffer is full, the close is seen from
 * either end, and buffered values survive it. The tests share a fixture with a four-thread
 * runtime; background sends and receives are started as futures, tested for still waiting with a
 * 20 ms limit, then released by the opposite end and awaited up to kLimit. Senders can be copied,
 * and the channel closes for the receiver when the last copy goes, so tests that drain to the end
 * first drop the original sender.
 */
#include "core/runtime/channel.hpp"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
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

namespace {

class ChannelTest : public ::testing::Test {
  protected:
    // Declared before ex, which is initialised from it; members are built in declaration order.
    rt::Runtime runtime{4};
    asio::any_io_executor ex = runtime.executor();

    // Starts a send in the background; the future yields its result, false when the channel closes
    // first. The sender is captured by reference, so it must stay in place until the future is
    // ready, while the value is carried by the closure.
    template <class T>
    std::future<bool> send_later(rt::Sender<T>& tx, T value) {
        return asio::co_spawn(
            ex,
            [&tx, value]() mutable -> asio::awaitable<bool> {
                co_return co_await tx.send(std::move(value));
            },
            asio::use_future);
    }
};

}  // namespace

TEST_F(ChannelTest, SendWaitsForRoomWhenFull) {
    auto [tx, rx] = rt::make_channel<int>(ex, 2);
    run_on(ex, [&]() -> asio::awaitable<void> {
        const auto r1 = co_await tx.send(1);
        EXPECT_TRUE(r1);
        const auto r2 = co_await tx.send(2);
        EXPECT_TRUE(r2);
        // The send that gives up must also withdraw its value: the drain further down finds 2 and
        // 3 but no 99.
        const auto r3 = co_await rt::with_timeout(20ms, tx.send(99));
        EXPECT_FALSE(r3) << "a third send must wait";
    });
    EXPECT_EQ(tx.try_send(3), rt::TrySend::Full);

    auto waiting = send_later(tx, 3);
    EXPECT_FALSE(ready(waiting, 20ms));
    EXPECT_EQ(rx.try_recv(), 1);
    ASSERT_TRUE(ready(waiting, kLimit)) << "taking a value makes room for the waiting sender";
    EXPECT_TRUE(waiting.get());
    // Taking 1 freed a slot and the waiting 3 filled it at once, so the buffer holds 2 and 3 and
    // is full again.
    EXPECT_EQ(tx.try_send(4), rt::TrySend::Full);

    std::vector<int> got;
    while (auto v = rx.try_recv()) got.push_back(*v);
    EXPECT_EQ(got, (std::vector<int>{2, 3}));
    EXPECT_EQ(tx.try_send(4), rt::TrySend::Sent);
}

TEST_F(ChannelTest, TrySendTellsFullFromClosed) {
    struct Case {
        const char* name;
        bool fill;
        int closing;  // 0 open, 1 Receiver::close(), 2 receiver destroyed
        rt::TrySend expected;
    };
    const Case cases[] = {
        {"open with room", false, 0, rt::TrySend::Sent},
        {"open and full", true, 0, rt::TrySend::Full},
        {"closed by the receiver", false, 1, rt::TrySend::Closed},
        {"full and closed", true, 1, rt::TrySend::Closed},
        {"receiver gone", false, 2, rt::TrySend::Closed},
    };
    for (const auto& c : cases) {
        // With capacity 1, a single "x" is enough to fill the channel.
        auto [tx, rx] = rt::make_channel<std::string>(ex, 1);
        if (c.fill) ASSERT_EQ(tx.try_send("x"), rt::TrySend::Sent) << c.name;
        // Moving the receiver into an optional lets a case destroy it in the middle of the test.
        // The moved-from rx stays in scope and must not keep the channel open.
        std::optional<rt::Receiver<std::string>> receiver(std::move(rx));
        if (c.closing == 1) receiver->close();
        if (c.closing == 2) receiver.reset();
        EXPECT_EQ(tx.try_send("y"), c.expected) << c.name;
        EXPECT_EQ(tx.is_closed(), c.closing != 0) << c.name;
    }
}

TEST_F(ChannelTest, ClosesWhenTheLastOfSeveralSendersGoes) {
    auto [tx, rx] = rt::make_channel<int>(ex, 4);
    // Three copies of tx, and the original goes next, so exactly three senders remain. Two pops
    // leave one, and the reset drops it.
    auto senders = std::make_unique<std::vector<rt::Sender<int>>>(3, tx);
    { auto dropped = std::move(tx); }

    auto waiting = asio::co_spawn(
        ex, [&rx]() -> asio::awaitable<std::optional<int>> { co_return co_await rx.recv(); },
        asio::use_future);
    senders->pop_back();
    senders->pop_back();
    EXPECT_FALSE(ready(waiting, 20ms)) << "one sender is left: the channel is open";
    EXPECT_FALSE(senders->front().is_closed());

    senders.reset();
    ASSERT_TRUE(ready(waiting, kLimit)) << "the last sender going must wake the receiver";
    EXPECT_EQ(waiting.get(), std::nullopt);
}

TEST_F(ChannelTest, ReceiverDrainsBufferedValuesBeforeSeeingClosed) {
    auto [tx, rx] = rt::make_channel<std::string>(ex, 8);
    for (const char* v : {"a", "b", "c"}) ASSERT_EQ(tx.try_send(v), rt::TrySend::Sent);
    { auto last = std::move(tx); }
    auto got = run_on(ex, [&]() -> asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> values;
        while (auto v = co_await rx.recv()) values.push_back(*v);
        const auto r4 = co_await rx.recv();
        EXPECT_EQ(r4, std::nullopt) << "closed stays closed";
        co_return values;
    });
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST_F(ChannelTest, ReceiverCloseWakesAWaitingSenderWithFalse) {
    auto [tx, rx] = rt::make_channel<int>(ex, 1);
    ASSERT_EQ(tx.try_send(1), rt::TrySend::Sent);
    auto waiting = send_later(tx, 2);
    EXPECT_FALSE(ready(waiting, 20ms));

    rx.close();
    ASSERT_TRUE(ready(waiting, kLimit));
    EXPECT_FALSE(waiting.get());
    EXPECT_TRUE(tx.is_closed());
    // A send begun after the close fails too, not just the one that was waiting when it happened.
    EXPECT_FALSE(run_on(ex, [&]() -> asio::awaitable<bool> { co_return co_await tx.send(3); }));
    // What was buffered before the close is still delivered.
    auto rest = run_on(ex, [&]() -> asio::awaitable<std::vector<int>> {
        std::vector<int> values;
        while (auto v = co_await rx.recv()) values.push_back(*v);
        co_return values;
    });
    // Only the 1 had reached the buffer; the 2 of the refused send must not turn up.
    EXPECT_EQ(rest, std::vector<int>{1});
}

TEST_F(ChannelTest, DroppingTheReceiverWakesAWaitingSender) {
    auto [tx, rx] = rt::make_channel<int>(ex, 1);
    ASSERT_EQ(tx.try_send(1), rt::TrySend::Sent);
    auto waiting = send_later(tx, 2);
    EXPECT_FALSE(ready(waiting, 20ms));
    { auto gone = std::move(rx); }
    ASSERT_TRUE(ready(waiting, kLimit));
    EXPECT_FALSE(waiting.get());
}

TEST_F(ChannelTest, TimedOutReceiveLeavesNoStaleWaiter) {
    auto [tx, rx] = rt::make_channel<int>(ex, 2);
    auto got = run_on(ex, [&]() -> asio::awaitable<std::optional<int>> {
        // Nothing has been sent yet, so this receive can only time out and has to take its waiter
        // with it.
        const auto r5 = co_await rt::with_timeout(10ms, rx.recv());
        EXPECT_FALSE(r5);
        // An awaitable does not start until it is awaited, so this receive begins after the send
        // below, whose 7 fits in the buffer of 2. A waiter left over from the timed-out receive
        // could swallow that value.
        auto next = asio::co_spawn(
            co_await asio::this_coro::executor,
            [&]() -> asio::awaitable<std::optional<int>> { co_return co_await rx.recv(); },
            asio::use_awaitable);
        const auto r6 = co_await tx.send(7);
        EXPECT_TRUE(r6);
        co_return co_await std::move(next);
    });
    EXPECT_EQ(got, 7);
}

TEST_F(ChannelTest, ZeroCapacityHandsValuesStraightToTheReceiver) {
    auto [tx, rx] = rt::make_channel<int>(ex, 0);
    // Without a buffer and with no receiver waiting, there is nowhere to put a value, so an open
    // channel reports Full.
    EXPECT_EQ(tx.try_send(1), rt::TrySend::Full);
    auto waiting = send_later(tx, 5);
    EXPECT_FALSE(ready(waiting, 20ms));
    // The send and the receive meet here: the receiver gets 5 and only then does the waiting send
    // complete.
    auto got =
        run_on(ex, [&]() -> asio::awaitable<std::optional<int>> { co_return co_await rx.recv(); });
    EXPECT_EQ(got, 5);
    ASSERT_TRUE(ready(waiting, kLimit));
    EXPECT_TRUE(waiting.get());
}

TEST_F(ChannelTest, ManyProducersDeliverEverythingInTheirOwnOrder) {
    constexpr int kProducers = 4;
    constexpr int kEach = 500;
    // Four slots for 2000 values keep the channel full much of the time, so both the immediate and
    // the waiting way of sending are exercised.
    auto [tx, rx] = rt::make_channel<std::pair<int, int>>(ex, 4);
    std::vector<std::future<void>> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.push_back(asio::co_spawn(
            ex,
            [p, sender = tx]() mutable -> asio::awaitable<void> {
                for (int i = 0; i < kEach; ++i) {
                    // Every third value, starting at 0, tries the immediate way first. If that is
                    // refused, the same value goes through the waiting send, so it is sent once
                    // either way and keeps its place.
                    if (i % 3 == 0 && sender.try_send({p, i}) == rt::TrySend::Sent) continue;
                    // The exception ends up in the producer's future and is rethrown by get()
                    // below.
                    if (!co_await sender.send({p, i})) throw std::runtime_error("closed early");
                }
            },
            asio::use_future));
    }
    { auto original = std::move(tx); }

    // Ends only when the four closures and the original sender are all gone.
    auto received = run_on(ex, [&]() -> asio::awaitable<std::map<int, std::vector<int>>> {
        std::map<int, std::vector<int>> by_producer;
        while (auto v = co_await rx.recv()) by_producer[v->first].push_back(v->second);
        co_return by_producer;
    });
    for (auto& producer : producers) producer.get();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kProducers));
    std::vector<int> expected(kEach);
    for (int i = 0; i < kEach; ++i) expected[i] = i;
    // No order is expected between producers, only 0 to 499 without gaps or repeats from each.
    for (const auto& [p, values] : received) EXPECT_EQ(values, expected) << "producer " << p;
}
