#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <utility>

#include "core/runtime/runtime.hpp"

namespace orvane::core::runtime::testing {

// Long enough never to fire in a passing run; bounds a deadlock instead of hanging.
inline constexpr auto kLimit = std::chrono::seconds(20);

// Runs a coroutine lambda on `executor` and waits for its result.
template <class F>
auto run_on(const boost::asio::any_io_executor& executor, F&& coroutine_lambda) {
    auto future =
        boost::asio::co_spawn(executor, std::forward<F>(coroutine_lambda), boost::asio::use_future);
    if (future.wait_for(kLimit) != std::future_status::ready)
        throw std::runtime_error("coroutine did not finish");
    return future.get();
}

template <class T>
bool ready(std::future<T>& future, std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    return future.wait_for(wait) == std::future_status::ready;
}

// Lets other handlers of the executor run before the coroutine continues.
inline boost::asio::awaitable<void> yield() {
    co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                               boost::asio::use_awaitable);
}

}  // namespace orvane::core::runtime::testing
