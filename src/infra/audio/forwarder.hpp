// The audio forwarding task: holds the first chunks of a recording in a
// warm-up queue for 100 ms, then sends them and every later chunk as binary
// audio frames through the connection, and fails the session when the
// connection is missing or keeps refusing frames.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/runtime/channel.hpp"
#include "infra/audio/pipeline.hpp"

namespace orvane::infra::audio {

// One audio chunk to the connection (WebSocketClient::send_audio): true when
// the frame was handed to the outgoing channel, false when it was not sent.
// Waits while the outgoing channel is full.
using SendAudio = std::function<boost::asio::awaitable<bool>(AudioBytes)>;

// What the task needs from the rest of the program.
struct ForwardingTarget {
    // The client in the connection slot, copied under the slot's lock (the
    // lock is not held while sending); nullopt when not connected.
    std::function<boost::asio::awaitable<std::optional<SendAudio>>()> current_client;
    // recording_service::fail_session: puts a starting or recording session
    // into the error state with the message.
    std::function<boost::asio::awaitable<void>(std::string)> fail_session;
};

struct ForwarderOptions {
    std::chrono::milliseconds warmup{100};
    // The warm-up queue's room: one second of audio, so the first 100 ms and
    // the backlog that waited in the pipeline before the task ran both fit.
    // An Opus chunk is one 20 ms packet; a PCM chunk is one device block
    // (about 10 ms, its size set by the device), so PCM is counted in bytes.
    std::size_t warmup_chunks = 50;
    std::size_t warmup_bytes = std::numeric_limits<std::size_t>::max();
    std::chrono::milliseconds overflow_warn_interval{1000};
    std::chrono::milliseconds dropped_check_interval{5000};

    // One second of warm-up room for the recorder's encoding: 50 Opus
    // packets, or 32,000 bytes of 16 kHz 16-bit mono PCM.
    static ForwarderOptions for_encoding(bool opus);
};

// Tells the session's stop when the forwarder has sent everything the
// recorder produced (its task has ended), so `stop_recording` follows the
// last audio frame.
class ForwardingDone {
  public:
    // True when the task ended within `timeout` (or had already ended).
    boost::asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration timeout);

    struct State;

  private:
    friend std::pair<class ForwardingDoneSignal, ForwardingDone> make_forwarding_done();
    explicit ForwardingDone(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// Held by forward_audio; its release marks the task as ended.
class ForwardingDoneSignal {
  public:
    ForwardingDoneSignal(ForwardingDoneSignal&&) noexcept = default;
    ForwardingDoneSignal& operator=(ForwardingDoneSignal&&) = delete;
    ~ForwardingDoneSignal();

  private:
    friend std::pair<ForwardingDoneSignal, ForwardingDone> make_forwarding_done();
    explicit ForwardingDoneSignal(std::shared_ptr<ForwardingDone::State> state)
        : state_(std::move(state)) {}
    std::shared_ptr<ForwardingDone::State> state_;
};

std::pair<ForwardingDoneSignal, ForwardingDone> make_forwarding_done();

// The task. When the pipeline closes (the recording stopped) chunks still in
// the warm-up queue are sent if a client exists.
boost::asio::awaitable<void> forward_audio(
    core::runtime::Receiver<AudioBytes> rx,
    std::shared_ptr<std::atomic<std::uint64_t>> dropped_frames, ForwardingTarget target,
    ForwardingDoneSignal done, ForwarderOptions options = {});

}  // namespace orvane::infra::audio
