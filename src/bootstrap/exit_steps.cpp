#include "bootstrap/exit_steps.hpp"

#include <mutex>

#include "application/state/app_state.hpp"
#include "text_input/text_input.hpp"

namespace orvane::bootstrap::exit_steps {

std::shared_ptr<platform::ExitSteps> make_exit_steps(
    const std::shared_ptr<platform::AppHandle>& app) {
    auto steps = std::make_shared<platform::ExitSteps>();
    steps->add([weak = std::weak_ptr<platform::AppHandle>(app)] {
        const auto app = weak.lock();
        const auto state = app ? app->state<application::state::AppState>() : nullptr;
        if (!state || !state->text_input) return;
        // After any insertion still running: it may have borrowed keycodes
        // or hold the clipboard for a paste.
        std::lock_guard lock(state->text_input->mutex);
        if (state->text_input->input) state->text_input->input->prepare_exit();
    });
    return steps;
}

}  // namespace orvane::bootstrap::exit_steps
