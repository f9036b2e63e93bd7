/*
 * Fails a dictation's session and, after a delay, brings it back from the error. The failing is
 * handed on to session_failure, while the return sleeps without the session lock and then judges
 * the state anew under it.
 */
#include "application/services/recording_service.hpp"

#include "application/services/session_failure.hpp"
#include "core/runtime/runtime.hpp"
#include "events/emit.hpp"

namespace orvane::application::services::recording_service {

using Kind = RecordingState::Kind;

boost::asio::awaitable<void> reset_error_later(platform::AppHandlePtr app, SessionLockPtr session,
                                               DictationPtr dictation,
                                               std::chrono::steady_clock::duration delay) {
    co_await core::runtime::sleep_for(delay);
    bool reset = false;
    {
        auto locked = co_await session->lock();
        // The kind alone is not enough: if A fails, then B starts and fails within A's delay, A's
        // reset finds B's error and leaves it.
        if (locked->state.kind == Kind::Error && locked->dictation == dictation) {
            locked->reset();
            // Announced under the lock, so no other holder can change the state between the reset
            // and its announcement.
            events::emit_recording_state_changed(*app, locked->state);
            reset = true;
        }
    }
    // Without a reset the panel stays, since a later dictation may be using it.
    if (reset) app->hide_main_window();
}

// Not coroutines: the options are built here and handed on, so no braced
// temporary lives inside a co_await expression (g++ 12 destroys those twice).
boost::asio::awaitable<void> fail_session(platform::AppHandlePtr app, SessionLockPtr session,
                                          std::string message, DictationPtr dictation,
                                          std::shared_ptr<state::RecorderSlot> release) {
    return session_failure::fail(std::move(app), std::move(session), std::move(message),
                                 {.show_panel = false,
                                  .reset = session_failure::Reset::WhenChanged,
                                  .dictation = std::move(dictation),
                                  .release = std::move(release)});
}

}  // namespace orvane::application::services::recording_service
