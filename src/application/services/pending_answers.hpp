// The dictations a connection owes an answer: each one whose stop_recording
// was queued on it and that has had no ai_complete or error yet, oldest
// first. The service answers the stops of one connection in order, so a
// message belongs to the oldest entry; an entry that waits longer than a
// bound after its stop is given up, so one answer that never comes cannot
// shift every later one onto the wrong dictation.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "application/services/dictation.hpp"

namespace orvane::network {
class WebSocketClient;
}

namespace orvane::application::services {

class PendingAnswers {
  public:
    using Clock = std::chrono::steady_clock;

    explicit PendingAnswers(Clock::duration bound) : bound_(bound) {}

    // Queued right before its stop_recording, so no answer can come first.
    void push(DictationPtr dictation, Clock::time_point now = Clock::now());
    // Its stop_recording never went out.
    void remove(const DictationPtr& dictation);
    // Takes out the entries stopped longer than the bound ago, oldest first.
    std::vector<DictationPtr> expire(Clock::time_point now = Clock::now());
    DictationPtr oldest() const;
    DictationPtr take_oldest();
    // The connection ended: nothing more can come for them.
    std::vector<DictationPtr> clear();
    std::size_t size() const;
    Clock::duration bound() const { return bound_; }

  private:
    struct Entry {
        DictationPtr dictation;
        Clock::time_point stopped_at;
    };
    const Clock::duration bound_;
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
};

// What the program keeps about one connection beside its client.
struct ConnectionDictations {
    explicit ConnectionDictations(PendingAnswers::Clock::duration bound) : pending(bound) {}
    PendingAnswers pending;
    // A press found the link dead and took the client out of the slot to
    // connect anew: its end is no news, the new connection reports itself.
    std::atomic<bool> given_up{false};
};

// The record of each connection, found by its client.
class ConnectionRegistry {
  public:
    std::shared_ptr<ConnectionDictations> of(
        const std::shared_ptr<network::WebSocketClient>& client,
        PendingAnswers::Clock::duration bound);
    std::shared_ptr<ConnectionDictations> of(const std::weak_ptr<network::WebSocketClient>& client,
                                             PendingAnswers::Clock::duration bound);
    void forget(const std::weak_ptr<network::WebSocketClient>& client);

  private:
    struct Entry {
        std::weak_ptr<network::WebSocketClient> client;
        std::shared_ptr<ConnectionDictations> record;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace orvane::application::services
