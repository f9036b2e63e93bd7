/*
 * Passes a failed shortcut start on to the general session failure handling, with the options that
 * suit this caller.
 */
#include "application/services/session_failure.hpp"
#include "application/services/shortcut_service.hpp"

namespace orvane::application::services::shortcut_service {

boost::asio::awaitable<void> fail_session(platform::AppHandlePtr app, const state::AppState& state,
                                          std::string message, bool show_panel,
                                          DictationPtr dictation) {
    // No coroutine itself: `state` is read during this call, before the returned awaitable runs.
    // Reset::Always does not depend on the session's state.
    return session_failure::fail(std::move(app), state.recording_state, std::move(message),
                                 {.show_panel = show_panel,
                                  .reset = session_failure::Reset::Always,
                                  .dictation = std::move(dictation),
                                  .release = nullptr});
}

}  // namespace orvane::application::services::shortcut_service
