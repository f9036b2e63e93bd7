#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "active_window/active_window_records.hpp"
#include "power_mode/session_settings.hpp"

namespace orvane::platform {
class AppHandle;
}
namespace orvane::power_mode {
class PowerModeStorage;
}

namespace orvane::power_mode_watcher {

// What the watcher works with: where it announces, the two stores, and the
// hook that keeps the recorder in step with audio overrides (may be empty).
struct WatcherHandles {
    // Weak: the watcher's endless task lives on the runtime the application
    // owns, and a strong handle there would keep the application for ever.
    std::weak_ptr<platform::AppHandle> app;
    std::shared_ptr<power_mode::PowerModeStorage> power_modes;
    std::shared_ptr<settings::SettingsStorage> settings;
    power_mode::AudioSettingsChanged audio_changed;
};

// The foreground pair seen by the last poll that got that far.
struct WatcherState {
    std::optional<std::string> last_bundle_id;
    std::optional<std::string> last_url;
};

using Probe = std::function<active_window::ActiveWindowInfo()>;

// One poll: with no enabled mode it ends before reading the window; it acts
// only when the (bundle id, url) pair changed, then applies the matching
// mode (ending another mode's session first) or, when none matches, ends
// the running session and writes the user's settings back.
void poll_once(const WatcherHandles& handles, WatcherState& state, const Probe& probe);

// Claims `running` (false -> true) and spawns the watcher task, which polls
// every `interval` after a fresh sleep, for as long as the executor runs.
// Without a `probe` it reads the foreground window itself; where that lookup
// can never report one (active_window::foreground_is_reported), the task
// only waits, without a timer, for the executor's end. A second start while
// the task exists does nothing.
void start_power_mode_watcher(const boost::asio::any_io_executor& executor, WatcherHandles handles,
                              std::shared_ptr<std::atomic<bool>> running,
                              std::chrono::milliseconds interval = std::chrono::milliseconds(500),
                              Probe probe = {});

}  // namespace orvane::power_mode_watcher
