/*
 * Carries one dictation's failure through in a fixed order: the state change and its event under
 * the session lock, then the panel, the delayed reset and the recorder's stop once the lock is
 * released. What the later steps need is copied out of the session first, because it may change as
 * soon as the lock is gone.
 */
#include "application/services/session_failure.hpp"

#include <boost/asio/this_coro.hpp>

#include "application/services/recording_service.hpp"
#include "application/services/recording_service_release.hpp"
#include "core/runtime/runtime.hpp"
#include "events/emit.hpp"

namespace orvane::application::services::session_failure {

using Kind = RecordingState::Kind;

boost::asio::awaitable<void> fail(platform::AppHandlePtr app, SessionLockPtr session,
                                  std::string message, Options options) {
    bool changed = false;
    bool release = false;
    DictationPtr dictation = options.dictation;
    // The reset acts on the dictation the session is on after the failure.
    DictationPtr reset_for;
    std::chrono::steady_clock::duration delay{};
    {
        auto locked = co_await session->lock();
        if (!dictation) dictation = locked->dictation;
        // With options.dictation on A while the session is on B, this is false: nothing fails and
        // no recorder stops, yet Reset::Always still schedules a reset for B.
        const bool same = locked->dictation == dictation;
        changed = same && (options.answered ? locked->fail_answered(std::move(message))
                                            : locked->fail(std::move(message)));
        if (changed) events::emit_recording_state_changed(*app, locked->state);
        // Whether it failed now or was over already (stopping, processing,
        // an earlier error), the dictation records no more.
        release = same;
        reset_for = locked->dictation;
        delay = locked->timing->error_reset;
    }
    if (options.show_panel) app->show_main_window();
    if (options.reset == Reset::Always || (changed && options.reset == Reset::WhenChanged)) {
        const auto executor = co_await boost::asio::this_coro::executor;
        // Spawned rather than awaited, so the caller does not wait out the delay; the captured
        // copies keep the session and dictation alive until then.
        core::runtime::spawn(
            executor, [app, session, reset_for, delay]() -> boost::asio::awaitable<void> {
                co_await recording_service::reset_error_later(app, session, reset_for, delay);
            });
    }
    if (release && options.release) recording_service::stop_recorder(*options.release, dictation);
}

}  // namespace orvane::application::services::session_failure
