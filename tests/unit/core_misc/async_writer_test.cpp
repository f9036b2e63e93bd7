/*
 * Tests a log writer that queues lines from its callers and passes them to a sink on another
 * thread. One test blocks the sink to fill the queue and see lines refused; the other lets four
 * threads push at once and checks that nothing is lost or reordered within a thread. Both look at
 * the result through state shared with the sink.
 */
#include "core/logging/async_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using orvane::core::logging::AsyncWriter;
using orvane::core::logging::LineSink;

namespace {

// Records lines; while held, the writer thread blocks inside write().
struct GateSink : LineSink {
    // Kept apart from the sink because the writer takes ownership of that, while the test must
    // open the gate and read the lines from outside, even after the writer is gone.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = true;
        std::vector<std::string> lines;
    };
    explicit GateSink(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    void write(std::string_view line) override {
        std::unique_lock lock(shared->mutex);
        shared->lines.emplace_back(line);
        // The line is announced before the wait, so the test can tell that the writer thread has
        // reached the gate.
        shared->changed.notify_all();
        // Waiting releases the mutex, which lets the test read lines and clear held meanwhile.
        // With held already false it returns at once.
        shared->changed.wait(lock, [&] { return !shared->held; });
    }
    std::shared_ptr<Shared> shared;
};

TEST(AsyncWriter, FullQueueDropsNewLinesWithoutWaiting) {
    auto shared = std::make_shared<GateSink::Shared>();
    constexpr std::size_t capacity = 4;
    AsyncWriter writer(std::make_unique<GateSink>(shared), capacity);

    ASSERT_TRUE(writer.push("in flight"));
    {
        // The first line must have left the queue before it is filled. Otherwise it could still
        // take one of the four places, and the last "queued" push would be refused.
        std::unique_lock lock(shared->mutex);
        ASSERT_TRUE(shared->changed.wait_for(lock, std::chrono::seconds(10),
                                             [&] { return !shared->lines.empty(); }));
    }
    // The writer thread is stuck in the sink; the queue fills up and then refuses.
    for (std::size_t i = 0; i < capacity; ++i)
        EXPECT_TRUE(writer.push("queued " + std::to_string(i)));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer.push("dropped 1"));
    EXPECT_FALSE(writer.push("dropped 2"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(writer.dropped(), 2u);

    {
        // Changing held under the mutex keeps the sink from missing the wake-up between its check
        // and its sleep.
        std::lock_guard lock(shared->mutex);
        shared->held = false;
    }
    shared->changed.notify_all();
    // Comes before the lock below, because the sink needs the same mutex to record the remaining
    // lines.
    writer.flush();
    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->lines, (std::vector<std::string>{"in flight", "queued 0", "queued 1",
                                                       "queued 2", "queued 3"}));
}

TEST(AsyncWriter, WritesEverythingInOrderFromManyThreads) {
    auto shared = std::make_shared<GateSink::Shared>();
    shared->held = false;
    {
        AsyncWriter writer(std::make_unique<GateSink>(shared));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&writer, t] {
                // The results of push are not checked here; a refused line would show up as a
                // total below 4 × 1000.
                for (int i = 0; i < 1000; ++i)
                    writer.push(std::to_string(t) + ":" + std::to_string(i));
            });
        for (auto& th : threads) th.join();
        // The destructor writes what is still queued.
    }
    ASSERT_EQ(shared->lines.size(), 4000u);
    // Holds the number expected next from each thread. For "3:17", t is 3 and the rest must equal
    // next[3], which then moves on to 18. One digit is enough for four threads.
    std::vector<int> next(4, 0);
    for (const auto& line : shared->lines) {
        const int t = line[0] - '0';
        EXPECT_EQ(line.substr(2),
                  std::to_string(next[t]++));  // each thread's lines keep their order
    }
}

}  // namespace
