/*
 * Keeps a reader count, a writer flag and a waiter queue under mutex_. acquire() takes the lock at
 * once or parks the coroutine; release() and withdraw() mark the lock as taken for the waiters
 * they admit and only then resume them, so a resumed waiter already holds it. Coroutines are
 * resumed after mutex_ is unlocked.
 */
#include "core/runtime/detail/lock_core.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace orvane::core::runtime::detail {

bool LockCore::admits(Mode mode) const {
    return mode == Mode::Shared ? !writer_ : (!writer_ && readers_ == 0);
}

void LockCore::take(Mode mode) {
    if (mode == Mode::Shared)
        ++readers_;
    else
        writer_ = true;
}

// With the lock free and read, read, write, read queued, both first reads are admitted; the write
// then fails on readers_ == 2 and keeps the last read behind it.
std::list<LockCore::Waiter> LockCore::admit_front() {
    std::list<Waiter> admitted;
    while (!queue_.empty() && admits(queue_.front().mode)) {
        take(queue_.front().mode);
        admitted.splice(admitted.end(), queue_, queue_.begin());
    }
    return admitted;
}

bool LockCore::try_acquire(Mode mode) {
    std::lock_guard lock(mutex_);
    // A newcomer is refused while anyone is queued, even if its mode would fit, so it cannot
    // overtake.
    if (!queue_.empty() || !admits(mode)) return false;
    take(mode);
    return true;
}

boost::asio::awaitable<void> LockCore::acquire(Mode mode) {
    if (try_acquire(mode)) co_return;
    std::uint64_t id;
    {
        std::lock_guard lock(mutex_);
        id = next_id_++;
    }
    auto ec = co_await park(weak_from_this(), id, [&](Parked&& parked) {
        std::unique_lock lock(mutex_);
        // The holder may have left between the fast path and now.
        if (queue_.empty() && admits(mode)) {
            take(mode);
            lock.unlock();
            parked.resume();
            return;
        }
        // Queued under the same lock as the check above, so a release cannot slip in between and
        // miss this waiter.
        queue_.push_back(Waiter{id, mode, std::move(parked)});
    });
    if (ec) throw boost::system::system_error(ec);
}

void LockCore::release(Mode mode) {
    std::list<Waiter> admitted;
    {
        std::lock_guard lock(mutex_);
        if (mode == Mode::Shared)
            --readers_;
        else
            writer_ = false;
        admitted = admit_front();
    }
    for (auto& waiter : admitted) waiter.parked.resume();
}

void LockCore::withdraw(std::uint64_t id) {
    std::list<Waiter> withdrawn;
    std::list<Waiter> admitted;
    {
        std::lock_guard lock(mutex_);
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (it->id == id) {
                withdrawn.splice(withdrawn.end(), queue_, it);
                break;
            }
        }
        // An id that is not queued, such as one already admitted, is left alone, so its
        // acquisition stands.
        if (withdrawn.empty()) return;
        // A withdrawn writer at the front may have held back readers behind it.
        admitted = admit_front();
    }
    withdrawn.front().parked.resume(boost::asio::error::operation_aborted);
    for (auto& waiter : admitted) waiter.parked.resume();
}

}  // namespace orvane::core::runtime::detail
