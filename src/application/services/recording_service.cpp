#include "application/services/recording_service.hpp"

#include "application/services/session_failure.hpp"

namespace orvane::application::services::recording_service {

boost::asio::awaitable<void> fail_session(platform::AppHandlePtr app, SessionLockPtr session,
                                          std::string message, DictationPtr dictation,
                                          std::shared_ptr<state::RecorderSlot> release) {
    return session_failure::fail(std::move(app), std::move(session), std::move(message),
                                 {.show_panel = false,
                                  .reset = session_failure::Reset::WhenChanged,
                                  .dictation = std::move(dictation),
                                  .release = std::move(release)});
}

boost::asio::awaitable<void> reset_error_later(platform::AppHandlePtr app, SessionLockPtr session,
                                               DictationPtr dictation,
                                               std::chrono::steady_clock::duration delay) {
    return session_failure::reset_error_after(std::move(app), std::move(session),
                                              std::move(dictation), delay);
}

}  // namespace orvane::application::services::recording_service
