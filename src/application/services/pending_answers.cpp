/*
 * Keeps a queue of dictations for a connection and finds that queue again from the connection's
 * client. Dictations join at the back with their stop time and leave from the front, unless they
 * are removed by identity or cleared together. Queue and registry each lock their own mutex for
 * one call at a time, so two calls in a row are not one step.
 */
#include "application/services/pending_answers.hpp"

#include <algorithm>

namespace orvane::application::services {

namespace {

// Compares ownership, not the pointers, so a client that is already destroyed can still be
// matched, where lock() would give null for every expired one.
bool same_owner(const std::weak_ptr<network::WebSocketClient>& a,
                const std::weak_ptr<network::WebSocketClient>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

void PendingAnswers::push(DictationPtr dictation, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(dictation), now});
}

void PendingAnswers::remove(const DictationPtr& dictation) {
    std::lock_guard lock(mutex_);
    // Does nothing when the dictation has already been taken out.
    std::erase_if(entries_, [&](const Entry& e) { return e.dictation == dictation; });
}

std::vector<DictationPtr> PendingAnswers::expire(Clock::time_point now) {
    std::vector<DictationPtr> out;
    std::lock_guard lock(mutex_);
    // Stops at the first entry still within the bound, which relies on stop times rising towards
    // the back. With a bound of 30 s and stops at 0, 10 and 25 s, a call at 40 s takes the first
    // two.
    while (!entries_.empty() && now - entries_.front().stopped_at >= bound_) {
        out.push_back(std::move(entries_.front().dictation));
        entries_.pop_front();
    }
    return out;
}

DictationPtr PendingAnswers::oldest() const {
    std::lock_guard lock(mutex_);
    return entries_.empty() ? nullptr : entries_.front().dictation;
}

DictationPtr PendingAnswers::take_oldest() {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) return nullptr;
    auto out = std::move(entries_.front().dictation);
    entries_.pop_front();
    return out;
}

std::vector<DictationPtr> PendingAnswers::clear() {
    std::vector<DictationPtr> out;
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) out.push_back(std::move(e.dictation));
    entries_.clear();
    return out;
}

std::size_t PendingAnswers::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::shared_ptr<ConnectionDictations> ConnectionRegistry::of(
    const std::shared_ptr<network::WebSocketClient>& client,
    PendingAnswers::Clock::duration bound) {
    return of(std::weak_ptr<network::WebSocketClient>(client), bound);
}

std::shared_ptr<ConnectionDictations> ConnectionRegistry::of(
    const std::weak_ptr<network::WebSocketClient>& client, PendingAnswers::Clock::duration bound) {
    std::lock_guard lock(mutex_);
    // Connections whose client is gone have ended: nothing looks them up again.
    std::erase_if(entries_, [&](const Entry& e) {
        // The client asked for is spared even when expired, so a late lookup still reaches its
        // waiting dictations.
        return e.client.expired() && !same_owner(e.client, client);
    });
    for (const auto& e : entries_)
        if (same_owner(e.client, client)) return e.record;
    // The bound counts only here; a later lookup with another bound gets the existing record
    // unchanged.
    entries_.push_back({client, std::make_shared<ConnectionDictations>(bound)});
    return entries_.back().record;
}

void ConnectionRegistry::forget(const std::weak_ptr<network::WebSocketClient>& client) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return same_owner(e.client, client); });
}

}  // namespace orvane::application::services
