// One dictation, from the press (or the start_recording command) that began
// it to the service's answer: what the service recognised for it, how long it
// recorded, the connection its start request went to and the signal of its
// forwarding task. The record is the dictation's identity: the session holds
// the one it is on, and whatever acts for a dictation later (the recorder's
// owner, the forwarder, the watch, the delayed reset, the time-out, the
// message handler) holds its record and compares it with the session's. A
// dictation ends exactly once: answered, or given up by the processing
// time-out. Its number only names it in the log.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "infra/audio/forwarder.hpp"

namespace orvane::network {
class WebSocketClient;
}

namespace orvane::application::services {

class Dictation {
  public:
    explicit Dictation(std::uint64_t id) : id_(id) {}

    std::uint64_t id() const { return id_; }

    void set_transcript(std::string text);
    // The latest transcript, empty when the service sent none.
    std::string transcript() const;

    // The length frozen when the dictation was stopped.
    void set_duration(std::optional<std::uint64_t> seconds);
    std::optional<std::uint64_t> duration() const;

    // Its start request went out on `client`, and `forwarding` tells when its
    // audio has all been handed to the connection.
    void set_streaming(std::weak_ptr<network::WebSocketClient> client,
                       infra::audio::ForwardingDone forwarding);
    // Whether its start request went out on `client`.
    bool streamed_on(const std::weak_ptr<network::WebSocketClient>& client) const;
    // The forwarding signal, taken once by the stop.
    std::optional<infra::audio::ForwardingDone> take_forwarding();

    // The connection its stop_recording went to, where its answer is due.
    void set_answer_due_on(std::weak_ptr<network::WebSocketClient> client);
    std::weak_ptr<network::WebSocketClient> answer_due_on() const;

    // The answer and the time-out race for the dictation's end: the first
    // claim wins, every later one answers false (a dictation has at most one
    // answer).
    bool claim_answer();
    bool claim_timeout();
    bool timed_out() const;
    bool answered() const;

  private:
    enum class End { Open, Answered, TimedOut };

    const std::uint64_t id_;
    // A leaf lock: held only to copy or swap a field, so it may be taken
    // under the session lock.
    mutable std::mutex mutex_;
    std::optional<std::string> transcript_;
    std::optional<std::uint64_t> duration_;
    std::weak_ptr<network::WebSocketClient> client_;
    std::weak_ptr<network::WebSocketClient> answer_due_on_;
    std::optional<infra::audio::ForwardingDone> forwarding_;
    End end_ = End::Open;
};

using DictationPtr = std::shared_ptr<Dictation>;

}  // namespace orvane::application::services
