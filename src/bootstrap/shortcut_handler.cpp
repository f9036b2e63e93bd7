// The global-shortcut service's handler. It runs on the service's thread and
// never waits: an atomic exchange drops repeated edges, and the accepted
// ones are queued for the dictation in the order they came.
#include "application/services/shortcut_service.hpp"
#include "application/state/app_state.hpp"
#include "bootstrap/shortcuts.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"

namespace orvane::bootstrap::shortcuts {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::bootstrap::shortcuts");
    return logger;
}

}  // namespace

void on_global_shortcut(const platform::AppHandlePtr& app, const platform::Shortcut& shortcut,
                        platform::ShortcutState event) {
    (void)shortcut;
    log()->debug("[Shortcut] Global shortcut triggered: state={}",
                 platform::shortcut_state_name(event));
    auto state = app->state<application::state::AppState>();
    const auto runtime = app->state<core::runtime::Runtime>();
    if (!state || !runtime) return;
    const bool is_pressed = event == platform::ShortcutState::Pressed;
    if (is_pressed) {
        if (state->shortcut_pressed->exchange(true)) {
            log()->debug("[Shortcut] Ignored repeated Pressed event before release");
            return;
        }
    } else if (!state->shortcut_pressed->exchange(false)) {
        log()->debug("[Shortcut] Ignored repeated Released event without matching press");
        return;
    }
    application::services::shortcut_service::accept_shortcut_edge(app, std::move(state),
                                                                  runtime->executor(), is_pressed);
}

void install_shortcut_handler(const platform::AppHandlePtr& app) {
    const auto service = app->state<platform::GlobalShortcut>();
    if (!service) return;
    // Weak: the service is managed by the application it would otherwise keep alive.
    std::weak_ptr<platform::AppHandle> weak = app;
    service->set_handler([weak](const platform::Shortcut& shortcut, platform::ShortcutState event) {
        if (const auto app = weak.lock()) on_global_shortcut(app, shortcut, event);
    });
}

}  // namespace orvane::bootstrap::shortcuts
