// What keeps a capture stream that will not close from holding up the
// recorder: the stream's callbacks reach the recording's channels only
// through gates the recording thread can shut, and the stream is released on
// a thread of its own that is waited for only so long.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/runtime/blocking_channel.hpp"
#include "platform/audio_capture.hpp"

namespace orvane::audio {

// A channel sender that can be shut from another thread. Once shut, sends
// are dropped and the sender is gone, so the channel can close even while a
// stream that was abandoned still holds the gate.
template <class T>
class SenderGate {
  public:
    explicit SenderGate(core::runtime::BlockingSender<T> tx) : tx_(std::move(tx)) {}
    void send(T value) {
        std::lock_guard lock(mutex_);
        if (tx_) tx_->send(std::move(value));
    }
    void shut() {
        std::lock_guard lock(mutex_);
        tx_.reset();
    }

  private:
    std::mutex mutex_;
    std::optional<core::runtime::BlockingSender<T>> tx_;
};

// Destroys the stream on a thread of its own and waits for that at most
// `timeout`. true = released in time; false = still closing, left to its
// thread (which is detached and ends whenever the close returns).
bool release_stream_within(std::unique_ptr<platform::InputStream> stream,
                           std::chrono::milliseconds timeout);

}  // namespace orvane::audio
