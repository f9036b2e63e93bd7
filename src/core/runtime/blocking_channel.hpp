/*
 * make_blocking_channel creates one BlockingCore and both ends share its ownership, so it outlives
 * whichever end goes first. One mutex guards the queue, the sender count and the receiver flag;
 * the condition variable wakes the receiver for a new value or for the last sender's departure.
 * Sending and receiving need an end that has not been moved from, because they use its core
 * unchecked.
 */
#pragma once

// An unbounded channel between threads. It closes when the last BlockingSender is
// gone; the receiver still gets what was sent before that. Sending fails once the
// receiver is gone.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvane::core::runtime {

enum class RecvStatus { Value, Timeout, Closed };

template <class T>
struct RecvResult {
    RecvStatus status;
    std::optional<T> value;  // set when status == Value
};

template <class T>
class BlockingSender;
template <class T>
class BlockingReceiver;

namespace detail {

template <class T>
struct BlockingCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;

    // With mutex held.
    std::optional<T> pop() {
        if (queue.empty()) return std::nullopt;
        std::optional<T> value(std::move(queue.front()));
        queue.pop_front();
        return value;
    }
};

}  // namespace detail

template <class T>
class BlockingSender {
  public:
    // A copy counts as one more sender, so the channel stays open until it is gone too.
    BlockingSender(const BlockingSender& other) : core_(other.core_) {
        if (core_) {
            std::lock_guard lock(core_->mutex);
            ++core_->senders;
        }
    }
    // The count stays as it is: the source loses its core, and its destructor then does nothing.
    BlockingSender(BlockingSender&&) noexcept = default;
    // The by-value parameter serves copy and move alike. After the swap it carries the old core
    // away, and its destructor takes this sender off the old channel's count.
    BlockingSender& operator=(BlockingSender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~BlockingSender() {
        if (!core_) return;
        bool last;
        {
            std::lock_guard lock(core_->mutex);
            last = --core_->senders == 0;
        }
        // With two senders, the first to go lowers the count to 1 and wakes nobody; the second
        // reaches 0 and must wake a blocked receiver, or it would wait forever.
        if (last) core_->ready.notify_all();
    }

    // False when the receiver is gone (the value is dropped).
    bool send(T value) {
        {
            std::lock_guard lock(core_->mutex);
            // Checked under the same lock as the push, so no value can enter the queue after
            // release() has emptied it.
            if (!core_->receiver_alive) return false;
            core_->queue.push_back(std::move(value));
        }
        core_->ready.notify_one();
        return true;
    }

  private:
    template <class U>
    friend std::pair<BlockingSender<U>, BlockingReceiver<U>> make_blocking_channel();
    explicit BlockingSender(std::shared_ptr<detail::BlockingCore<T>> core)
        : core_(std::move(core)) {
        // Needs no lock, since make_blocking_channel calls this before another thread can know the
        // core.
        ++core_->senders;
    }
    std::shared_ptr<detail::BlockingCore<T>> core_;
};

template <class T>
class BlockingReceiver {
  public:
    BlockingReceiver(BlockingReceiver&&) noexcept = default;
    BlockingReceiver& operator=(BlockingReceiver&& other) noexcept {
        if (this != &other) {
            // Tells the old channel's senders that their receiver is gone. Without the self check,
            // assigning an end to itself would shut its own channel.
            release();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    BlockingReceiver(const BlockingReceiver&) = delete;
    BlockingReceiver& operator=(const BlockingReceiver&) = delete;
    ~BlockingReceiver() { release(); }

    // Blocks for the next value; nullopt once every sender is gone and the queue is drained.
    std::optional<T> recv() {
        std::unique_lock lock(core_->mutex);
        core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return core_->pop();
    }

    template <class Rep, class Period>
    RecvResult<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(core_->mutex);
        if (!core_->ready.wait_for(lock, timeout,
                                   [&] { return !core_->queue.empty() || core_->senders == 0; }))
            return {RecvStatus::Timeout, std::nullopt};
        // The queue is tried before closure is reported: with two values left and no senders,
        // three calls give Value, Value, Closed.
        if (auto value = core_->pop()) return {RecvStatus::Value, std::move(value)};
        return {RecvStatus::Closed, std::nullopt};
    }

    // Never waits for a value; nullopt can mean empty for now or closed, and the caller cannot
    // tell which.
    std::optional<T> try_recv() {
        std::lock_guard lock(core_->mutex);
        return core_->pop();
    }

  private:
    template <class U>
    friend std::pair<BlockingSender<U>, BlockingReceiver<U>> make_blocking_channel();
    explicit BlockingReceiver(std::shared_ptr<detail::BlockingCore<T>> core)
        : core_(std::move(core)) {}

    void release() {
        if (!core_) return;
        // Declared before the lock, so destroyed after it: the destructors of leftover values run
        // with the mutex free and may use this channel without deadlock.
        std::deque<T> dropped;
        std::lock_guard lock(core_->mutex);
        core_->receiver_alive = false;
        dropped.swap(core_->queue);
    }

    std::shared_ptr<detail::BlockingCore<T>> core_;
};

template <class T>
std::pair<BlockingSender<T>, BlockingReceiver<T>> make_blocking_channel() {
    auto core = std::make_shared<detail::BlockingCore<T>>();
    return {BlockingSender<T>(core), BlockingReceiver<T>(core)};
}

}  // namespace orvane::core::runtime
