#include "application/services/session_failure.hpp"

#include <boost/asio/this_coro.hpp>

#include "core/runtime/runtime.hpp"
#include "events/emit.hpp"

namespace orvane::application::services::session_failure {

boost::asio::awaitable<void> fail(platform::AppHandlePtr app, SessionLockPtr session,
                                  std::string message, Plan plan) {
    bool changed = false;
    std::uint64_t generation = 0;
    std::chrono::steady_clock::duration delay{};
    {
        auto locked = co_await session->lock();
        const bool same = !plan.generation || locked->generation == *plan.generation;
        changed = same && locked->fail(std::move(message));
        if (changed) events::emit_recording_state_changed(*app, locked->state);
        generation = locked->generation;
        delay = locked->delays.error_reset;
    }
    if (plan.show_panel) app->show_main_window();
    if (changed || plan.always_schedule_reset) {
        const auto executor = co_await boost::asio::this_coro::executor;
        core::runtime::spawn(executor,
                             [app, session, generation, delay]() -> boost::asio::awaitable<void> {
                                 co_await reset_error_after(app, session, generation, delay);
                             });
    }
}

boost::asio::awaitable<void> reset_error_after(platform::AppHandlePtr app, SessionLockPtr session,
                                               std::uint64_t generation,
                                               std::chrono::steady_clock::duration delay) {
    co_await core::runtime::sleep_for(delay);
    bool reset = false;
    {
        auto locked = co_await session->lock();
        if (locked->state.kind == RecordingState::Kind::Error && locked->generation == generation) {
            locked->reset();
            events::emit_recording_state_changed(*app, locked->state);
            reset = true;
        }
    }
    if (reset) app->hide_main_window();
}

}  // namespace orvane::application::services::session_failure
