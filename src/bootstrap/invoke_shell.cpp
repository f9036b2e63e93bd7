// The bodies written in the dispatcher itself.
#include <atomic>

#include "active_window/active_window_records.hpp"
#include "application/state/app_state.hpp"
#include "bootstrap/invoke_bodies.hpp"
#include "commands/vocabulary.hpp"
#include "core/fs/store_saves.hpp"
#include "events/emit.hpp"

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

void get_unsaved_stores(const Call& call) {
    const auto state = call.state();
    // The page asks at its load, so a failure told before it listened is not lost.
    const auto unsaved =
        state->store_saves ? state->store_saves->unsaved() : std::vector<core::fs::UnsavedStore>{};
    call.resolve_json(events::unsaved_stores_payload(unsaved).dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace orvane::bootstrap::invoke::bodies
