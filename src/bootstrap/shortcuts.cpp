/*
 * Puts the dictation shortcut into service at start-up and splits the outcome of the binding: the
 * failure goes to the pages, the result to the caller.
 */
#include "bootstrap/shortcuts.hpp"

#include "application/services/shortcut_binding.hpp"
#include "application/state/app_state.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::bootstrap::shortcuts {

namespace binding = application::services::shortcut_binding;

boost::asio::awaitable<core::Result<void>> restore_shortcut_binding(
    platform::AppHandlePtr app, std::shared_ptr<application::state::AppState> state) {
    // Comes before the binding, so that a press of the newly registered shortcut already finds its
    // handler.
    install_shortcut_handler(app);
    const settings::AppSettings settings = state->settings->get();
    std::string text = binding::load_shortcut_setting(settings);
    binding::BindingOutcome outcome =
        co_await binding::bind_shortcut(app, std::string(), std::move(text));
    // Without it no dictation can start: the pages show why until one registers.
    binding::report_registration(*app, std::move(outcome.failure));
    co_return std::move(outcome.result);
}

}  // namespace orvane::bootstrap::shortcuts
