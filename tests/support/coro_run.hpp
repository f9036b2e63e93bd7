#pragma once

#include <chrono>
#include <future>
#include <stdexcept>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace orvane::testing {

// Runs a coroutine lambda on `executor` and waits for its result, bounded so
// that a hang fails the test instead of stalling it.
template <class F>
auto run_coro(const boost::asio::any_io_executor& executor, F&& coroutine_lambda,
              std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto future = boost::asio::co_spawn(executor, std::forward<F>(coroutine_lambda), boost::asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("coroutine did not finish");
    return future.get();
}

// Polls `pred` until it holds or `limit` passes.
template <class P>
bool eventually(P&& pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace orvane::testing
