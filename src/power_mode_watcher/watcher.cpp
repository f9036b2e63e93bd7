#include "power_mode_watcher/watcher.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "active_window/active_window.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"
#include "core/text/escape.hpp"
#include "events/emit.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "power_mode_watcher/matching.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::power_mode_watcher {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::power_mode_watcher");
    return logger;
}

// Ends the session and writes its snapshot back; `announce` also sends the
// event and the success line (not when a switch to another mode follows).
void restore(const WatcherHandles& h, bool announce) {
    auto saved = h.power_modes->end_session();
    if (!saved) return;
    auto restored = power_mode::apply_and_sync(*h.settings, *saved, true, h.audio_changed);
    if (!restored) {
        log()->warn("Failed to restore original settings: {}", restored.error());
        return;
    }
    if (announce) {
        if (const auto app = h.app.lock()) events::emit_power_mode_changed(*app, std::nullopt);
        log()->info("Restored original settings after power mode session");
    }
}

void apply(const WatcherHandles& h, const power_mode::PowerModeConfig& matched) {
    const auto original = power_mode::snapshot_original_settings(h.settings->get());
    // The snapshot is on record before the first override is written.
    h.power_modes->begin_session(matched.id, original);
    auto applied =
        power_mode::apply_and_sync(*h.settings, matched.settings, false, h.audio_changed);
    if (applied) {
        if (const auto app = h.app.lock()) events::emit_power_mode_changed(*app, matched.id);
        log()->info("Applied power mode: {} ({})", matched.name, matched.emoji);
        return;
    }
    log()->warn("Failed to apply power mode settings: {}", applied.error());
    // A part-way apply must not cost the user their settings: write the
    // snapshot back before the session is dropped. No event either way.
    if (auto saved = h.power_modes->end_session()) {
        if (auto restored = power_mode::apply_and_sync(*h.settings, *saved, true, h.audio_changed);
            !restored) {
            log()->warn("Failed to restore original settings: {}", restored.error());
        }
    }
}

// Sets the flag back and says so when the watcher task goes away.
struct WatcherRunningGuard {
    explicit WatcherRunningGuard(std::shared_ptr<std::atomic<bool>> flag)
        : running(std::move(flag)) {}
    WatcherRunningGuard(const WatcherRunningGuard&) = delete;
    WatcherRunningGuard& operator=(const WatcherRunningGuard&) = delete;
    std::shared_ptr<std::atomic<bool>> running;
    ~WatcherRunningGuard() {
        running->store(false);
        log()->info("Power mode watcher stopped");
    }
};

}  // namespace

void poll_once(const WatcherHandles& h, WatcherState& state, const Probe& probe) {
    const auto configs = h.power_modes->enabled_configs();
    if (configs.empty()) return;

    const auto window = probe();
    if (window.bundle_id == state.last_bundle_id && window.url == state.last_url) return;
    state.last_bundle_id = window.bundle_id;
    state.last_url = window.url;
    log()->debug("Active window changed: bundle_id={}, url={}",
                 core::text::debug_optional(window.bundle_id),
                 core::text::debug_optional(window.url));

    const auto matched = match_power_mode(configs, window.bundle_id, window.url);
    const auto session = h.power_modes->current_session();
    const std::optional<std::string> running =
        session ? std::optional(session->config_id) : std::nullopt;

    if (matched) {
        if (running == matched->id) return;
        log()->info("Switching to power mode: {}", matched->name);
        if (running) restore(h, false);
        apply(h, *matched);
        return;
    }
    if (!running) return;
    log()->info("No matching power mode, restoring original settings");
    restore(h, true);
}

void start_power_mode_watcher(const boost::asio::any_io_executor& executor, WatcherHandles handles,
                              std::shared_ptr<std::atomic<bool>> running,
                              std::chrono::milliseconds interval, Probe probe) {
    bool expected = false;
    if (!running->compare_exchange_strong(expected, true)) {
        log()->debug("Power mode watcher already running");
        return;
    }
    log()->info("Starting power mode watcher");
    // A poll acts only when the foreground window differs from the one seen
    // before, and this build's lookup answers the same empty window every
    // time: no poll could ever act. The task then waits without a timer
    // until the program ends, instead of waking the process twice a second.
    const bool polls = probe || active_window::foreground_is_reported();
    if (!probe) probe = [] { return active_window::read_active_window(); };
    core::runtime::spawn(executor,
                         [handles = std::move(handles), running = std::move(running), interval,
                          probe = std::move(probe), polls]() -> boost::asio::awaitable<void> {
                             WatcherRunningGuard guard{running};
                             if (!polls) {
                                 boost::asio::steady_timer never(
                                     co_await boost::asio::this_coro::executor,
                                     boost::asio::steady_timer::time_point::max());
                                 co_await never.async_wait(boost::asio::use_awaitable);
                             }
                             WatcherState state;
                             for (;;) {
                                 co_await core::runtime::sleep_for(interval);
                                 poll_once(handles, state, probe);
                             }
                         });
}

}  // namespace orvane::power_mode_watcher
