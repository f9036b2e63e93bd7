/*
 * Records events, window requests and the exit status in memory instead of acting on a desktop.
 * emit and request each append to a list of their own and to a common timeline under one mutex, so
 * the timeline shows the order across both kinds. Each recording then wakes the wait functions,
 * which sleep on the same condition variable until enough entries exist or the time runs out. Two
 * switches make emits or window requests report failure.
 */
#include "platform/headless/app_headless.hpp"

#include <algorithm>

#include "core/json/writer.hpp"

namespace orvane::platform::headless {

HeadlessApp::HeadlessApp(std::vector<std::string> windows) {
    for (auto& label : windows) windows_.insert(std::move(label));
}

bool HeadlessApp::emit(std::string_view event, const nlohmann::json& payload) {
    // Serialised before the lock is taken, so other threads are not held up by a large payload.
    std::string text = core::json::to_compact(payload);
    std::lock_guard lock(mutex_);
    // An emit told to fail leaves no trace in the events or the timeline, unlike a window request
    // told to fail.
    if (emit_fails_) return false;
    // The timeline line copies the text, so it has to be built before the next line moves it away.
    timeline_.push_back("emit " + std::string(event) + " " + text);
    events_.push_back({std::string(event), std::move(text)});
    changed_.notify_all();
    return true;
}

bool HeadlessApp::has_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    return windows_.find(label) != windows_.end();
}

// The common path of all window operations. An unknown label answers false and records nothing.
// Moving "main" to 10, 20 adds the timeline line "window set_position main 10,20".
bool HeadlessApp::request(std::string op, std::string_view label, std::string detail) {
    std::lock_guard lock(mutex_);
    if (windows_.find(label) == windows_.end()) return false;
    std::string line = "window " + op + " " + std::string(label);
    if (!detail.empty()) line += " " + detail;
    timeline_.push_back(std::move(line));
    requests_.push_back({std::move(op), std::string(label), std::move(detail)});
    changed_.notify_all();
    // The request has been recorded by now even when the answer is failure, so a caller can still
    // see that it was made.
    return !requests_fail_;
}

bool HeadlessApp::show_window(std::string_view label) { return request("show", label, {}); }
bool HeadlessApp::hide_window(std::string_view label) { return request("hide", label, {}); }
bool HeadlessApp::focus_window(std::string_view label) { return request("focus", label, {}); }

bool HeadlessApp::set_always_on_top(std::string_view label, bool on_top) {
    return request("set_always_on_top", label, on_top ? "true" : "false");
}

bool HeadlessApp::set_window_position(std::string_view label, std::int32_t x, std::int32_t y) {
    return request("set_position", label, std::to_string(x) + "," + std::to_string(y));
}

void HeadlessApp::add_window(std::string label) {
    std::lock_guard lock(mutex_);
    windows_.insert(std::move(label));
}

void HeadlessApp::remove_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(label);
    if (found != windows_.end()) windows_.erase(found);
}

void HeadlessApp::set_emit_fails(bool fails) {
    std::lock_guard lock(mutex_);
    emit_fails_ = fails;
}

void HeadlessApp::set_window_requests_fail(bool fail) {
    std::lock_guard lock(mutex_);
    requests_fail_ = fail;
}

std::vector<RecordedEvent> HeadlessApp::events() const {
    std::lock_guard lock(mutex_);
    // Returned as a copy made under the lock, so the caller can go through it while other threads
    // keep emitting.
    return events_;
}

std::vector<std::string> HeadlessApp::events_named(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& event : events_) {
        if (event.name == name) out.push_back(event.payload);
    }
    return out;
}

std::vector<WindowRequest> HeadlessApp::window_requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> HeadlessApp::timeline() const {
    std::lock_guard lock(mutex_);
    return timeline_;
}

void HeadlessApp::request_exit(int status) {
    std::lock_guard lock(mutex_);
    // A later request replaces the earlier status, while the timeline keeps a line for each.
    exit_status_ = status;
    timeline_.push_back("exit " + std::to_string(status));
    changed_.notify_all();
}

std::optional<int> HeadlessApp::requested_exit() const {
    std::lock_guard lock(mutex_);
    return exit_status_;
}

// Empties the recordings only: the windows, the two failure switches and a requested exit status
// stay as they were.
void HeadlessApp::clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    requests_.clear();
    timeline_.clear();
}

// Takes no lock itself; the caller must hold mutex_, as the predicate in wait_for_events_named
// does.
std::size_t HeadlessApp::count_named_locked(std::string_view name) const {
    return static_cast<std::size_t>(std::count_if(
        events_.begin(), events_.end(), [&](const RecordedEvent& e) { return e.name == name; }));
}

// Counts everything recorded since construction or the last clear, not just what arrives during
// the wait, so it returns at once when enough is already there. The answer is false if the count
// is still short when the time runs out.
bool HeadlessApp::wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

bool HeadlessApp::wait_for_events_named(std::string_view name, std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Events of other names also wake this wait; the predicate then counts again and goes back to
    // sleep for the rest of the time.
    return changed_.wait_for(lock, timeout, [&] { return count_named_locked(name) >= count; });
}

bool HeadlessApp::wait_for_window_requests(std::size_t count,
                                           std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Requests that were answered with failure count too, as long as their window was known.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

}  // namespace orvane::platform::headless
