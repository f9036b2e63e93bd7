#pragma once

// Parking of coroutines for the async primitives of this folder: a coroutine that
// must wait hands its completion handler to the primitive, which resumes it later
// (from any thread) by posting the handler to the coroutine's own executor.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <memory>
#include <utility>

namespace orvane::core::runtime::detail {

// A suspended coroutine waiting to be resumed with an error code.
class Parked {
  public:
    template <class Handler>
    Parked(Handler&& handler, const boost::asio::any_io_executor& fallback)
        // Keeps the coroutine's executor busy while parked so its io_context does not run dry.
        : executor_(boost::asio::prefer(boost::asio::get_associated_executor(handler, fallback),
                                        boost::asio::execution::outstanding_work.tracked)),
          handler_(std::forward<Handler>(handler)) {}

    Parked(Parked&&) noexcept = default;
    Parked& operator=(Parked&&) noexcept = default;

    // The type-erased handler takes over the waiter's cancellation slot; a wait
    // hooks its cancellation here.
    boost::asio::cancellation_slot cancellation_slot() const {
        return handler_.get_cancellation_slot();
    }

    // Schedules the coroutine; never runs it inline, so callers may hold their locks.
    void resume(boost::system::error_code ec = {}) {
        boost::asio::post(executor_,
                          [handler = std::move(handler_), ec]() mutable { handler(ec); });
    }

  private:
    boost::asio::any_io_executor executor_;
    boost::asio::any_completion_handler<void(boost::system::error_code)> handler_;
};

// A primitive holding parked coroutines, which can withdraw one of them when its
// operation is cancelled.
class WaitOwner : public std::enable_shared_from_this<WaitOwner> {
  public:
    virtual ~WaitOwner() = default;
    // Removes the waiter `id` if it is still parked and resumes it with operation_aborted;
    // does nothing when it was already resumed.
    virtual void withdraw(std::uint64_t id) = 0;
};

// Installed in the waiter's cancellation slot. It holds the owner weakly, so a
// cancellation that arrives after the primitive is gone does nothing.
class Withdrawer {
  public:
    Withdrawer(std::weak_ptr<WaitOwner> owner, std::uint64_t id)
        : owner_(std::move(owner)), id_(id) {}
    void operator()(boost::asio::cancellation_type_t) {
        if (auto owner = owner_.lock()) owner->withdraw(id_);
    }

  private:
    std::weak_ptr<WaitOwner> owner_;
    std::uint64_t id_;
};

// Suspends the calling coroutine. `enlist(Parked&&)` runs at once, inside the
// initiation; it either stores the Parked (to be resumed later) or resumes it right
// away. Cancellation of the wait calls owner->withdraw(id). Returns the error code the
// waiter was resumed with.
template <class Enlist>
boost::asio::awaitable<boost::system::error_code> park(std::weak_ptr<WaitOwner> owner,
                                                       std::uint64_t id, Enlist enlist) {
    const auto fallback = co_await boost::asio::this_coro::executor;
    auto token = boost::asio::as_tuple(boost::asio::use_awaitable);
    auto [ec] =
        co_await boost::asio::async_initiate<decltype(token), void(boost::system::error_code)>(
            [&](auto handler) {
                Parked parked(std::move(handler), fallback);
                // Hooked before the waiter becomes visible to other threads.
                auto slot = parked.cancellation_slot();
                if (slot.is_connected()) slot.template emplace<Withdrawer>(owner, id);
                enlist(std::move(parked));
            },
            token);
    co_return ec;
}

}  // namespace orvane::core::runtime::detail
