#pragma once

// Runs one coroutine to its end on a private io_context and returns its
// value: for tests of asynchronous operations that need no runtime of their
// own. The value type need not be default-constructible.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace orvane::testing {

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
            context, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(operation)); },
            [&](std::exception_ptr e) {
                failure = e;
                work.reset();
            });
        context.run();
        if (failure) std::rethrow_exception(failure);
        return std::move(*out);
    }
}

}  // namespace orvane::testing
