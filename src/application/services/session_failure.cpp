#include "application/services/session_failure.hpp"

#include <boost/asio/this_coro.hpp>

#include "application/services/recording_service.hpp"
#include "application/services/recording_service_release.hpp"
#include "application/services/shortcut_service.hpp"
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
        if (locked->state.kind == Kind::Error && locked->dictation == dictation) {
            locked->reset();
            events::emit_recording_state_changed(*app, locked->state);
            reset = true;
        }
    }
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

namespace orvane::application::services::shortcut_service {

boost::asio::awaitable<void> fail_session(platform::AppHandlePtr app, const state::AppState& state,
                                          std::string message, bool show_panel,
                                          DictationPtr dictation) {
    return session_failure::fail(std::move(app), state.recording_state, std::move(message),
                                 {.show_panel = show_panel,
                                  .reset = session_failure::Reset::Always,
                                  .dictation = std::move(dictation),
                                  .release = nullptr});
}

}  // namespace orvane::application::services::shortcut_service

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
        const bool same = locked->dictation == dictation;
        changed = same && (options.answered ? locked->fail_answered(std::move(message))
                                            : locked->fail(std::move(message)));
        if (changed) events::emit_recording_state_changed(*app, locked->state);
        // Whether it failed now or was over already (stopping, processing,
        // an earlier error), the dictation records no more.
        release = same;
        reset_for = locked->dictation;
        delay = locked->delays.error_reset;
    }
    if (options.show_panel) app->show_main_window();
    if (options.reset == Reset::Always || (changed && options.reset == Reset::WhenChanged)) {
        const auto executor = co_await boost::asio::this_coro::executor;
        core::runtime::spawn(
            executor, [app, session, reset_for, delay]() -> boost::asio::awaitable<void> {
                co_await recording_service::reset_error_later(app, session, reset_for, delay);
            });
    }
    if (release && options.release) recording_service::stop_recorder(*options.release, dictation);
}

}  // namespace orvane::application::services::session_failure
