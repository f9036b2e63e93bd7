/*
 * Guards a dictation's fields with one mutex, taken afresh by each call, so two calls in a row are
 * not one atomic step. Connections are held weakly, so a record kept for later does not keep its
 * client alive. The end leaves Open once and never changes again.
 */
#include "application/services/dictation.hpp"

namespace orvane::application::services {

void Dictation::set_transcript(std::string text) {
    std::lock_guard lock(mutex_);
    transcript_ = std::move(text);
}

std::string Dictation::transcript() const {
    std::lock_guard lock(mutex_);
    return transcript_.value_or(std::string());
}

void Dictation::set_duration(std::optional<std::uint64_t> seconds) {
    std::lock_guard lock(mutex_);
    duration_ = seconds;
}

std::optional<std::uint64_t> Dictation::duration() const {
    std::lock_guard lock(mutex_);
    return duration_;
}

void Dictation::set_streaming(std::weak_ptr<network::WebSocketClient> client,
                              infra::audio::ForwardingDone forwarding) {
    // Both fields change in one hold, so no reader sees the new client with the old forwarding
    // signal.
    std::lock_guard lock(mutex_);
    client_ = std::move(client);
    forwarding_ = std::move(forwarding);
}

bool Dictation::streamed_on(const std::weak_ptr<network::WebSocketClient>& client) const {
    std::lock_guard lock(mutex_);
    // Compared by owner: either may have expired by now.
    const bool never = !client_.owner_before(std::weak_ptr<network::WebSocketClient>()) &&
                       !std::weak_ptr<network::WebSocketClient>().owner_before(client_);
    // Two empty weak pointers compare as the same owner; without `never`, a dictation that was not
    // streamed would match an empty `client`.
    return !never && !client_.owner_before(client) && !client.owner_before(client_);
}

std::optional<infra::audio::ForwardingDone> Dictation::take_forwarding() {
    std::lock_guard lock(mutex_);
    auto out = std::move(forwarding_);
    // A moved-from optional still counts as holding a value; the reset makes a second take return
    // nothing.
    forwarding_.reset();
    return out;
}

void Dictation::set_answer_due_on(std::weak_ptr<network::WebSocketClient> client) {
    std::lock_guard lock(mutex_);
    answer_due_on_ = std::move(client);
}

std::weak_ptr<network::WebSocketClient> Dictation::answer_due_on() const {
    std::lock_guard lock(mutex_);
    return answer_due_on_;
}

bool Dictation::claim_answer() {
    std::lock_guard lock(mutex_);
    if (end_ != End::Open) return false;
    end_ = End::Answered;
    return true;
}

bool Dictation::claim_timeout() {
    std::lock_guard lock(mutex_);
    // Test and set share one hold. If the time-out claims first, end_ becomes TimedOut, a later
    // claim_answer returns false, and timed_out() tells the message handler the answer is late.
    if (end_ != End::Open) return false;
    end_ = End::TimedOut;
    return true;
}

bool Dictation::timed_out() const {
    std::lock_guard lock(mutex_);
    return end_ == End::TimedOut;
}

bool Dictation::answered() const {
    std::lock_guard lock(mutex_);
    return end_ == End::Answered;
}

}  // namespace orvane::application::services
