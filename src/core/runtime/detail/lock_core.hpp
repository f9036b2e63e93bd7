#pragma once

// The shared state of AsyncMutex and AsyncRwLock: holders in shared or exclusive
// mode and one FIFO queue of waiters. A waiter is only admitted when every waiter
// before it was, so a queued writer holds back later readers and nobody starves.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>

#include "core/runtime/detail/parking.hpp"

namespace orvane::core::runtime::detail {

class LockCore final : public WaitOwner {
  public:
    enum class Mode { Shared, Exclusive };

    // Takes the lock in `mode` if that is possible without waiting and nobody is queued.
    bool try_acquire(Mode mode);
    // Waits for the lock in arrival order; throws boost::system::system_error
    // (operation_aborted) when the wait is cancelled, without holding the lock.
    boost::asio::awaitable<void> acquire(Mode mode);
    void release(Mode mode);

    void withdraw(std::uint64_t id) override;

  private:
    struct Waiter {
        std::uint64_t id;
        Mode mode;
        Parked parked;
    };

    bool admits(Mode mode) const;
    void take(Mode mode);
    // Admits queued waiters from the front for as long as they fit; the caller resumes them.
    std::list<Waiter> admit_front();

    std::mutex mutex_;
    std::size_t readers_ = 0;
    bool writer_ = false;
    std::uint64_t next_id_ = 0;
    std::list<Waiter> queue_;
};

}  // namespace orvane::core::runtime::detail
