// The bodies written in the dispatcher itself.
#include <atomic>

#include "active_window/active_window_records.hpp"
#include "application/state/app_state.hpp"
#include "bootstrap/invoke_bodies.hpp"
#include "commands/vocabulary.hpp"

namespace orvane::bootstrap::invoke::bodies {

void get_vocabulary(const Call& call) {
    const auto state = call.state();
    // Every entry in stored order, disabled ones included, copied under the read lock.
    call.resolve(::orvane::commands::vocabulary::get_vocabulary(state->vocabulary));
}

void get_active_window(const Call& call) {
    // No lookup: this build cannot tell the foreground application, so every
    // member is null and all three keys are always written.
    call.resolve(active_window::ActiveWindowInfo{});
}

void set_shortcut_capture_enabled(const Call& call) {
    const bool enabled = call.boolean("enabled");
    const auto state = call.state();
    // The shortcut handler reads the flag without a lock; the previous value is not needed.
    (void)state->shortcut_capture_enabled->exchange(enabled, std::memory_order_seq_cst);
    call.resolve_null();
}

}  // namespace orvane::bootstrap::invoke::bodies
