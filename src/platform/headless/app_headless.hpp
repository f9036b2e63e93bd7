#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace orvane::platform::headless {

// One event as it was handed to the windows, its payload written as compact JSON.
struct RecordedEvent {
    std::string name;
    std::string payload;
    bool operator==(const RecordedEvent&) const = default;
};

// One window request that reached an existing window. `detail` carries the
// arguments ("true", "100,200"), empty when the request has none.
struct WindowRequest {
    std::string op;  // "show", "hide", "focus", "set_always_on_top", "set_position"
    std::string label;
    std::string detail;
    bool operator==(const WindowRequest&) const = default;
};

// An application handle without windows on screen: it records every emitted
// event and every window request, in order. Thread-safe.
class HeadlessApp : public AppHandle {
  public:
    explicit HeadlessApp(std::vector<std::string> windows = {std::string(main_window_label),
                                                             std::string(settings_window_label)});

    bool emit(std::string_view event, const nlohmann::json& payload) override;
    bool has_window(std::string_view label) override;
    bool show_window(std::string_view label) override;
    bool hide_window(std::string_view label) override;
    bool focus_window(std::string_view label) override;
    bool set_always_on_top(std::string_view label, bool on_top) override;
    bool set_window_position(std::string_view label, std::int32_t x, std::int32_t y) override;
    // Recorded as "exit STATUS" in the timeline.
    void request_exit(int status) override;

    // Test controls: which windows exist, and whether emits / window requests fail.
    // A refused emit is not recorded; a failing window request is recorded and answers false.
    void add_window(std::string label);
    void remove_window(std::string_view label);
    void set_emit_fails(bool fails);
    void set_window_requests_fail(bool fail);

    std::vector<RecordedEvent> events() const;
    // Payloads of the events with this name, in order.
    std::vector<std::string> events_named(std::string_view name) const;
    std::vector<WindowRequest> window_requests() const;
    // Events and window requests in one sequence: "emit NAME PAYLOAD" and
    // "window OP LABEL[ DETAIL]".
    std::vector<std::string> timeline() const;
    void clear();
    // The status of the last exit request, if any.
    std::optional<int> requested_exit() const;

    // Wait until at least `count` events (of that name) have been recorded.
    bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const;
    bool wait_for_events_named(std::string_view name, std::size_t count,
                               std::chrono::milliseconds timeout) const;
    // Wait until at least `count` window requests have been recorded.
    bool wait_for_window_requests(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    bool request(std::string op, std::string_view label, std::string detail);
    std::size_t count_named_locked(std::string_view name) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::set<std::string, std::less<>> windows_;
    bool emit_fails_ = false;
    bool requests_fail_ = false;
    std::vector<RecordedEvent> events_;
    std::vector<WindowRequest> requests_;
    std::vector<std::string> timeline_;
    std::optional<int> exit_status_;
};

}  // namespace orvane::platform::headless
