#pragma once

// Running coroutines to their end from a test's own thread.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

#include "support/eventually.hpp"

namespace orvane::testing {

// Runs one coroutine to its end on a private io_context and returns its
// value: for tests of asynchronous operations that need no runtime of their
// own. The value type need not be default-constructible.
template <class T>
T sync_await(boost::asio::awaitable<T> operation) {
    boost::asio::io_context context;
    // The operation may wait on other threads (a worker pool, a server); keep
    // the loop alive until it has finished.
    auto work = boost::asio::make_work_guard(context);
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        boost::asio::co_spawn(
            context, [&]() -> boost::asio::awaitable<void> { co_await std::move(operation); },
            [&](std::exception_ptr e) {
                failure = e;
                work.reset();
            });
        context.run();
        if (failure) std::rethrow_exception(failure);
    } else {
        std::optional<T> out;
        boost::asio::co_spawn(
            context,
            [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(operation)); },
            [&](std::exception_ptr e) {
                failure = e;
                work.reset();
            });
        context.run();
        if (failure) std::rethrow_exception(failure);
        return std::move(*out);
    }
}

// Runs a coroutine lambda on `executor` (a runtime the test owns) and waits
// for its result, bounded so that a hang fails the test instead of stalling
// it. The lambda itself is handed over, not its call: g++ 12 lets the
// captures of a called lambda dangle.
template <class F>
auto sync_await(const boost::asio::any_io_executor& executor, F&& coroutine_lambda,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto future =
        boost::asio::co_spawn(executor, std::forward<F>(coroutine_lambda), boost::asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready)
        throw std::runtime_error("coroutine did not finish");
    return future.get();
}

}  // namespace orvane::testing
