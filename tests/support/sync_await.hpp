#pragma once

// Runs one coroutine to its end on a private io_context and returns its
// value: for tests of asynchronous operations that need no runtime of their own.

#include <future>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace orvane::testing {

template <class T>
T sync_await(boost::asio::awaitable<T> operation) {
    boost::asio::io_context context;
    auto future = boost::asio::co_spawn(context, std::move(operation), boost::asio::use_future);
    context.run();
    return future.get();
}

}  // namespace orvane::testing
