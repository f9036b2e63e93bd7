#pragma once

// A bounded multi-producer, single-consumer channel for coroutines. It closes when
// the last Sender is gone or the Receiver closes it; the Receiver still gets what
// was buffered before it learns that the channel is closed. Senders that wait for
// room are served in arrival order.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/system/system_error.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime/detail/parking.hpp"

namespace orvane::core::runtime {

enum class TrySend { Sent, Full, Closed };

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

template <class T>
class ChannelCore final : public WaitOwner {
  public:
    explicit ChannelCore(std::size_t capacity) : capacity_(capacity) {}

    void add_sender() { senders_.fetch_add(1, std::memory_order_relaxed); }
    void drop_sender() {
        if (senders_.fetch_sub(1, std::memory_order_acq_rel) == 1) close();
    }

    bool is_closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    TrySend try_send(T& value) {
        std::optional<Parked> receiver;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return TrySend::Closed;
            if (buffer_.size() >= capacity_) return TrySend::Full;
            buffer_.push_back(std::move(value));
            receiver = take_receiver();
        }
        if (receiver) receiver->resume();
        return TrySend::Sent;
    }

    boost::asio::awaitable<bool> send(T value) {
        const auto self = this->shared_from_this();  // the caller's Sender may go while we wait
        if (auto r = try_send(value); r != TrySend::Full) co_return r == TrySend::Sent;
        const auto id = new_id();
        auto ec = co_await park(this->weak_from_this(), id, [&](Parked&& parked) {
            std::unique_lock lock(mutex_);
            if (closed_) {
                lock.unlock();
                parked.resume(boost::asio::experimental::error::channel_closed);
                return;
            }
            std::optional<Parked> receiver;
            if (buffer_.size() < capacity_) {
                buffer_.push_back(std::move(value));
                receiver = take_receiver();
                lock.unlock();
                parked.resume();
            } else {
                senders_waiting_.push_back(SendWaiter{id, std::move(value), std::move(parked)});
                // With no room at all (capacity 0) the receiver takes straight from the waiters.
                receiver = take_receiver();
                lock.unlock();
            }
            if (receiver) receiver->resume();
        });
        if (ec == boost::asio::experimental::error::channel_closed) co_return false;
        if (ec) throw boost::system::system_error(ec);
        co_return true;
    }

    std::optional<T> try_recv() {
        std::optional<T> value;
        std::optional<Parked> sender;
        {
            std::lock_guard lock(mutex_);
            value = pop(sender);
        }
        if (sender) sender->resume();
        return value;
    }

    boost::asio::awaitable<std::optional<T>> recv() {
        const auto self = this->shared_from_this();
        for (;;) {
            std::uint64_t id;
            {
                std::optional<T> value;
                std::optional<Parked> sender;
                {
                    std::lock_guard lock(mutex_);
                    value = pop(sender);
                    if (!value && closed_) co_return std::nullopt;
                    id = next_id_++;
                }
                if (sender) sender->resume();
                if (value) co_return std::move(value);
            }
            auto ec = co_await park(this->weak_from_this(), id, [&](Parked&& parked) {
                std::unique_lock lock(mutex_);
                if (closed_ || !buffer_.empty() || !senders_waiting_.empty()) {
                    lock.unlock();
                    parked.resume();
                    return;
                }
                receiver_ = ReceiveWaiter{id, std::move(parked)};
            });
            if (ec) throw boost::system::system_error(ec);
        }
    }

    // Wakes every waiting sender with "closed"; the buffer stays for the receiver.
    void close() {
        std::list<SendWaiter> senders;
        std::optional<Parked> receiver;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            senders.swap(senders_waiting_);
            receiver = take_receiver();
        }
        for (auto& s : senders) s.parked.resume(boost::asio::experimental::error::channel_closed);
        if (receiver) receiver->resume();
    }

    // Closes and drops what is still buffered (the receiver is gone).
    void discard() {
        close();
        std::deque<T> dropped;
        std::lock_guard lock(mutex_);
        dropped.swap(buffer_);
    }

    void withdraw(std::uint64_t id) override {
        std::optional<Parked> withdrawn;
        {
            std::lock_guard lock(mutex_);
            if (receiver_ && receiver_->id == id) {
                withdrawn = std::move(receiver_->parked);
                receiver_.reset();
            } else {
                for (auto it = senders_waiting_.begin(); it != senders_waiting_.end(); ++it) {
                    if (it->id == id) {
                        withdrawn = std::move(it->parked);
                        senders_waiting_.erase(it);
                        break;
                    }
                }
            }
        }
        if (withdrawn) withdrawn->resume(boost::asio::error::operation_aborted);
    }

  private:
    struct SendWaiter {
        std::uint64_t id;
        T value;
        Parked parked;
    };
    struct ReceiveWaiter {
        std::uint64_t id;
        Parked parked;
    };

    std::uint64_t new_id() {
        std::lock_guard lock(mutex_);
        return next_id_++;
    }

    // With mutex_ held.
    std::optional<Parked> take_receiver() {
        if (!receiver_) return std::nullopt;
        std::optional<Parked> parked(std::move(receiver_->parked));
        receiver_.reset();
        return parked;
    }

    // With mutex_ held: the next value, refilling the buffer from the first waiting
    // sender, which the caller then resumes.
    std::optional<T> pop(std::optional<Parked>& resumed_sender) {
        std::optional<T> value;
        if (!buffer_.empty()) {
            value.emplace(std::move(buffer_.front()));
            buffer_.pop_front();
        }
        // Senders only wait while the buffer is full (always, at capacity 0), so one
        // taken value makes room for exactly one waiting sender.
        if (!senders_waiting_.empty()) {
            auto& first = senders_waiting_.front();
            if (value)
                buffer_.push_back(std::move(first.value));
            else
                value.emplace(std::move(first.value));
            resumed_sender.emplace(std::move(first.parked));
            senders_waiting_.pop_front();
        }
        return value;
    }

    const std::size_t capacity_;
    std::atomic<std::size_t> senders_{0};
    std::mutex mutex_;
    bool closed_ = false;
    std::uint64_t next_id_ = 0;
    std::deque<T> buffer_;
    std::list<SendWaiter> senders_waiting_;
    std::optional<ReceiveWaiter> receiver_;
};

}  // namespace detail

template <class T>
class Sender {
  public:
    Sender(const Sender& other) : core_(other.core_) {
        if (core_) core_->add_sender();
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() {
        if (core_) core_->drop_sender();
    }

    // Waits for room; false when the channel is closed (the value is dropped).
    // Cancelling the wait throws boost::system::system_error (operation_aborted).
    boost::asio::awaitable<bool> send(T value) { return core_->send(std::move(value)); }
    TrySend try_send(T value) { return core_->try_send(value); }
    bool is_closed() const { return core_->is_closed(); }

  private:
    template <class U>
    friend struct Channel;
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
        core_->add_sender();
    }
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            if (core_) core_->discard();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (core_) core_->discard();
    }

    // The next value; nullopt once the channel is closed and drained. Cancelling the
    // wait throws boost::system::system_error (operation_aborted).
    boost::asio::awaitable<std::optional<T>> recv() { return core_->recv(); }
    std::optional<T> try_recv() { return core_->try_recv(); }
    // Refuses further values; what is buffered can still be received.
    void close() { core_->close(); }

  private:
    template <class U>
    friend struct Channel;
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
struct Channel {
    // `executor` is where the channel's users run; waiting coroutines are resumed on
    // their own executors. A capacity of 0 makes every send wait for the receiver.
    static std::pair<Sender<T>, Receiver<T>> make(const boost::asio::any_io_executor& executor,
                                                  std::size_t capacity) {
        (void)executor;
        auto core = std::make_shared<detail::ChannelCore<T>>(capacity);
        return {Sender<T>(core), Receiver<T>(core)};
    }
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(const boost::asio::any_io_executor& executor,
                                               std::size_t capacity) {
    return Channel<T>::make(executor, capacity);
}

}  // namespace orvane::core::runtime
