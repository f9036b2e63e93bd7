#include "application/services/recording_service.hpp"

#include "application/services/session_failure.hpp"

namespace orvane::application::services::recording_service {

boost::asio::awaitable<void> fail_session(platform::AppHandlePtr app, SessionLockPtr session,
                                          std::string message) {
    return session_failure::fail(
        std::move(app), std::move(session), std::move(message),
        {.show_panel = false, .always_schedule_reset = false, .generation = std::nullopt});
}

boost::asio::awaitable<void> fail_dictation(platform::AppHandlePtr app, SessionLockPtr session,
                                            std::uint64_t generation, std::string message) {
    return session_failure::fail(
        std::move(app), std::move(session), std::move(message),
        {.show_panel = false, .always_schedule_reset = false, .generation = generation});
}

boost::asio::awaitable<void> reset_error_later(platform::AppHandlePtr app, SessionLockPtr session,
                                               std::uint64_t generation,
                                               std::chrono::steady_clock::duration delay) {
    return session_failure::reset_error_after(std::move(app), std::move(session), generation,
                                              delay);
}

}  // namespace orvane::application::services::recording_service
