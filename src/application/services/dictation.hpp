// One dictation, from the press (or the start_recording command) that began
// it to the service's answer: its number, what the service recognised for it
// and how long it recorded. The session holds the dictation it is on; the
// connection keeps the stopped ones that wait for their answer. A dictation
// ends exactly once: answered, or given up by the processing time-out.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

    // The answer and the time-out race for the dictation's end: the first
    // claim wins, the other answers false.
    bool claim_answer();
    bool claim_timeout();
    bool timed_out() const;

  private:
    enum class End { Open, Answered, TimedOut };

    const std::uint64_t id_;
    mutable std::mutex mutex_;
    std::optional<std::string> transcript_;
    std::optional<std::uint64_t> duration_;
    End end_ = End::Open;
};

using DictationPtr = std::shared_ptr<Dictation>;

}  // namespace orvane::application::services
