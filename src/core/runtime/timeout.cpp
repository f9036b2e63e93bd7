#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/runtime/runtime.hpp"

namespace orvane::core::runtime {

namespace asio = boost::asio;

boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

namespace {
// Never throws, so `||` ends when the operation ends, however it ends.
asio::awaitable<void> guarded(asio::awaitable<void> operation, bool& finished,
                              std::exception_ptr& failure) {
    try {
        co_await std::move(operation);
        finished = true;
    } catch (...) {
        failure = std::current_exception();
    }
}

// Failing first is the operation's own failure (or the caller's cancellation);
// failing after the deadline is just how it was cancelled.
asio::awaitable<bool> race(std::chrono::steady_clock::duration timeout,
                           asio::awaitable<void> operation) {
    using namespace asio::experimental::awaitable_operators;
    bool finished = false;
    std::exception_ptr failure;
    asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
    auto first = co_await (guarded(std::move(operation), finished, failure) ||
                           timer.async_wait(asio::use_awaitable));
    if (finished) co_return true;
    if (first.index() == 0 && failure) std::rethrow_exception(failure);
    co_return false;
}
}  // namespace

boost::asio::awaitable<bool> with_timeout(std::chrono::steady_clock::duration timeout,
                                          boost::asio::awaitable<void> operation) {
    // The race runs on a strand: the winner cancels the loser through its cancellation
    // slot, which must not happen while the loser runs on another thread.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, race(timeout, std::move(operation)),
                                      asio::use_awaitable);
}

}  // namespace orvane::core::runtime
