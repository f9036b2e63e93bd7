#pragma once

#include <chrono>
#include <future>
#include <stdexcept>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "core/runtime/runtime.hpp"

namespace orvane::core::runtime::testing {

// Runs a coroutine lambda on `executor` and waits (bounded, so a deadlock fails the
// test instead of hanging it) for its result.
template <class F>
auto run_on(const boost::asio::any_io_executor& executor, F&& coroutine_lambda,
            std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto future = boost::asio::co_spawn(executor, std::forward<F>(coroutine_lambda), boost::asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("coroutine did not finish");
    return future.get();
}

}  // namespace orvane::core::runtime::testing
