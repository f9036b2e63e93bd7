#pragma once

// A read/write lock for coroutines: readers share it, a writer holds it alone.
// Waiters are admitted in arrival order, so a waiting writer holds back the readers
// that arrive after it and writers are never starved.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <utility>

#include "core/runtime/detail/lock_core.hpp"

namespace orvane::core::runtime {

class AsyncRwLock {
    template <detail::LockCore::Mode M>
    class BasicGuard {
      public:
        BasicGuard(BasicGuard&& other) noexcept : core_(std::move(other.core_)) {}
        BasicGuard& operator=(BasicGuard&& other) noexcept {
            if (this != &other) {
                unlock();
                core_ = std::move(other.core_);
            }
            return *this;
        }
        ~BasicGuard() { unlock(); }

        void unlock() {
            if (auto core = std::move(core_)) core->release(M);
        }

      private:
        friend class AsyncRwLock;
        explicit BasicGuard(std::shared_ptr<detail::LockCore> core) : core_(std::move(core)) {}
        std::shared_ptr<detail::LockCore> core_;
    };

  public:
    using ReadGuard = BasicGuard<detail::LockCore::Mode::Shared>;
    using WriteGuard = BasicGuard<detail::LockCore::Mode::Exclusive>;

    AsyncRwLock() : core_(std::make_shared<detail::LockCore>()) {}
    AsyncRwLock(const AsyncRwLock&) = delete;
    AsyncRwLock& operator=(const AsyncRwLock&) = delete;

    // Both waits throw boost::system::system_error (operation_aborted) when cancelled.
    boost::asio::awaitable<ReadGuard> read() {
        co_await core_->acquire(detail::LockCore::Mode::Shared);
        co_return ReadGuard(core_);
    }
    boost::asio::awaitable<WriteGuard> write() {
        co_await core_->acquire(detail::LockCore::Mode::Exclusive);
        co_return WriteGuard(core_);
    }

  private:
    std::shared_ptr<detail::LockCore> core_;
};

}  // namespace orvane::core::runtime
