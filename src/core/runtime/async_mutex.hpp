#pragma once

// A mutex for coroutines: one holder; waiters are served in arrival order. Not
// recursive. Waiting never blocks a thread, so it may be held across co_await.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <utility>

#include "core/runtime/detail/lock_core.hpp"

namespace orvane::core::runtime {

class AsyncMutex {
  public:
    // Holds the mutex until destroyed, moved from, or unlock() is called.
    class Guard {
      public:
        Guard(Guard&& other) noexcept : core_(std::move(other.core_)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                core_ = std::move(other.core_);
            }
            return *this;
        }
        ~Guard() { unlock(); }

        void unlock() {
            if (auto core = std::move(core_)) core->release(detail::LockCore::Mode::Exclusive);
        }

      private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<detail::LockCore> core) : core_(std::move(core)) {}
        std::shared_ptr<detail::LockCore> core_;
    };

    AsyncMutex() : core_(std::make_shared<detail::LockCore>()) {}
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Waits for the mutex. Cancelling the wait throws boost::system::system_error
    // (operation_aborted) and leaves the mutex to the next waiter.
    boost::asio::awaitable<Guard> lock() {
        co_await core_->acquire(detail::LockCore::Mode::Exclusive);
        co_return Guard(core_);
    }

    // The mutex when it is free and nobody waits for it.
    std::optional<Guard> try_lock() {
        if (!core_->try_acquire(detail::LockCore::Mode::Exclusive)) return std::nullopt;
        return Guard(core_);
    }

  private:
    std::shared_ptr<detail::LockCore> core_;
};

// A value reachable only while its AsyncMutex is held.
template <class T>
class AsyncMutexed {
  public:
    class Locked {
      public:
        Locked(Locked&&) noexcept = default;
        Locked& operator=(Locked&&) noexcept = default;

        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

      private:
        friend class AsyncMutexed;
        Locked(AsyncMutex::Guard guard, T* value) : guard_(std::move(guard)), value_(value) {}
        AsyncMutex::Guard guard_;
        T* value_;
    };

    template <class... Args>
    explicit AsyncMutexed(Args&&... args) : value_(std::forward<Args>(args)...) {}
    AsyncMutexed(const AsyncMutexed&) = delete;
    AsyncMutexed& operator=(const AsyncMutexed&) = delete;

    boost::asio::awaitable<Locked> lock() {
        auto guard = co_await mutex_.lock();
        co_return Locked(std::move(guard), &value_);
    }

  private:
    AsyncMutex mutex_;
    T value_;
};

}  // namespace orvane::core::runtime
