// Costs of the async primitives on a 4-thread runtime: values through the bounded
// channel (the audio path moves 50 chunks a second through one), uncontended and
// contended mutex hand-overs, and the set-up of a time-out.

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <vector>

#include "core/runtime/async_mutex.hpp"
#include "core/runtime/channel.hpp"
#include "core/runtime/runtime.hpp"

namespace asio = boost::asio;
namespace rt = orvane::core::runtime;

namespace {

// Operations per iteration, so that the cost of spawning and of waiting on a future is spread over
// many of them. It has to stay a multiple of kTasks, or the contended figure would count locks
// that were never taken.
constexpr int kBatch = 1000;

void ChannelThroughput(benchmark::State& state) {
    rt::Runtime runtime(4);
    const auto capacity = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // A new channel each time, because the consumer stops only once its sender is gone.
        auto [tx, rx] = rt::make_channel<int>(runtime.executor(), capacity);
        auto consumer = asio::co_spawn(
            runtime.executor(),
            [&rx]() -> asio::awaitable<int> {
                int n = 0;
                while (co_await rx.recv()) ++n;
                co_return n;
            },
            asio::use_future);
        // The coroutine's closure owns the sender, so it goes away when the sends are done. Left
        // in the loop body, it would outlive the wait below and the consumer would never finish.
        asio::co_spawn(
            runtime.executor(),
            [sender = std::move(tx)]() mutable -> asio::awaitable<void> {
                for (int i = 0; i < kBatch; ++i) co_await sender.send(i);
            },
            asio::use_future)
            .get();
        // Values may still be buffered when the producer ends; this also keeps rx alive until the
        // consumer has let go of it.
        benchmark::DoNotOptimize(consumer.get());
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
// Capacities 1 and 32. Wall time, since the work runs on the runtime's threads while this one
// blocks.
BENCHMARK(ChannelThroughput)->Arg(1)->Arg(32)->UseRealTime();

void MutexUncontended(benchmark::State& state) {
    rt::Runtime runtime(1);
    rt::AsyncMutex mutex;
    for (auto _ : state) {
        asio::co_spawn(
            runtime.executor(),
            [&]() -> asio::awaitable<void> {
                // The guard dies at the end of each pass, so the next lock finds the mutex free.
                for (int i = 0; i < kBatch; ++i) auto guard = co_await mutex.lock();
            },
            asio::use_future)
            .get();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(MutexUncontended)->UseRealTime();

void MutexContended(benchmark::State& state) {
    rt::Runtime runtime(4);
    rt::AsyncMutex mutex;
    // Twice the runtime's threads; each task takes 1000 / 8 = 125 locks.
    constexpr int kTasks = 8;
    for (auto _ : state) {
        std::vector<std::future<void>> tasks;
        for (int t = 0; t < kTasks; ++t) {
            tasks.push_back(asio::co_spawn(
                runtime.executor(),
                [&]() -> asio::awaitable<void> {
                    for (int i = 0; i < kBatch / kTasks; ++i) auto guard = co_await mutex.lock();
                },
                asio::use_future));
        }
        for (auto& task : tasks) task.get();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(MutexContended)->UseRealTime();

void WithTimeoutFinishingFirst(benchmark::State& state) {
    rt::Runtime runtime(1);
    for (auto _ : state) {
        asio::co_spawn(
            runtime.executor(),
            []() -> asio::awaitable<void> {
                // The inner coroutine returns at once, so the ten seconds never elapse.
                for (int i = 0; i < 100; ++i)
                    co_await rt::with_timeout(std::chrono::seconds(10),
                                              []() -> asio::awaitable<void> { co_return; }());
            },
            asio::use_future)
            .get();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(WithTimeoutFinishingFirst)->UseRealTime();

}  // namespace
