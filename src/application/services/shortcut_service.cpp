#include "application/services/shortcut_service.hpp"

#include "application/services/session_failure.hpp"
#include "application/state/app_state.hpp"

namespace orvane::application::services::shortcut_service {

// Not a coroutine: the session lock is copied out of the record at the call, so
// the awaitable never refers to the record itself.
boost::asio::awaitable<void> fail_session(platform::AppHandlePtr app, const state::AppState& state,
                                          std::string message, bool show_panel,
                                          DictationPtr dictation) {
    return session_failure::fail(std::move(app), state.recording_state, std::move(message),
                                 {.show_panel = show_panel,
                                  .reset = session_failure::Reset::Always,
                                  .dictation = std::move(dictation),
                                  .release = nullptr});
}

boost::asio::awaitable<void> reset_error_later(platform::AppHandlePtr app, SessionLockPtr session,
                                               DictationPtr dictation,
                                               std::chrono::steady_clock::duration delay) {
    return session_failure::reset_error_after(std::move(app), std::move(session),
                                              std::move(dictation), delay);
}

}  // namespace orvane::application::services::shortcut_service
