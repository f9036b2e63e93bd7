#include "application/services/session_stop.hpp"

#include <boost/asio/this_coro.hpp>
#include <variant>

#include "application/services/dictation_shared.hpp"
#include "application/services/recording_service.hpp"
#include "application/services/session_release.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"
#include "events/emit.hpp"
#include "network/message_records.hpp"
#include "network/websocket_client.hpp"

namespace orvane::application::services::recording_service {

namespace asio = boost::asio;
using Kind = RecordingState::Kind;

namespace {

// The time-out's log line names the program's fixed 10 s, in milliseconds.
constexpr int kLoggedTimeoutMs = 10000;
// The recorder's status channel is a blocking one; the watch looks at it this often.
constexpr auto kWatchPoll = std::chrono::milliseconds(10);

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger =
        core::logging::logger("orvane::application::services::recording_service");
    return logger;
}

}  // namespace

asio::awaitable<void> stop_session(std::shared_ptr<state::AppState> state,
                                   platform::AppHandlePtr app) {
    const SessionLockPtr session = state->recording_state;
    std::uint64_t generation = 0;
    const auto shared = dictation_shared(*app);
    const DictationTiming delays = shared->timing;
    {
        auto locked = co_await session->lock();
        locked->freeze_duration();
        locked->state = RecordingState::stopping();
        events::emit_recording_state_changed(*app, locked->state);
        generation = locked->generation;
    }
    std::optional<infra::audio::ForwardingDone> forwarding;
    {
        std::lock_guard lock(shared->link.mutex);
        if (shared->link.generation == generation)
            forwarding = std::move(shared->link.forwarding_done);
        shared->link.forwarding_done.reset();
    }

    stop_recorder(*state->recorder);
    // The recorder's stop flushed the last frame into the pipeline; the service
    // must see every frame before `stop_recording`.
    if (forwarding && !co_await forwarding->wait_for(delays.forwarding_drain))
        log()->debug("Audio forwarding still busy when the stop request was sent");

    // Processing comes before the request: a service that answers at once
    // would otherwise complete the dictation first, and a later Processing
    // would keep it busy until the time-out, refusing every press meanwhile.
    // A result that came during the stop has closed the dictation already.
    bool processing = false;
    {
        auto locked = co_await session->lock();
        if (locked->generation == generation && locked->state.kind == Kind::Stopping) {
            locked->freeze_duration();
            locked->state = RecordingState::processing();
            events::emit_recording_state_changed(*app, locked->state);
            processing = true;
        }
    }

    std::shared_ptr<network::WebSocketClient> client;
    {
        auto slot = co_await state->ws_client->lock();
        client = *slot;
    }
    if (client) {
        network::JsonMessage stop;
        stop.type = "stop_recording";
        co_await client->send_json(stop);
    }
    if (!processing) co_return;
    const auto executor = co_await asio::this_coro::executor;
    core::runtime::spawn(
        executor,
        [session, app, generation, delay = delays.processing_timeout]() -> asio::awaitable<void> {
            co_await processing_timeout(session, app, generation, delay);
        });
}

asio::awaitable<void> processing_timeout(SessionLockPtr session, platform::AppHandlePtr app,
                                         std::uint64_t generation,
                                         std::chrono::steady_clock::duration delay) {
    co_await core::runtime::sleep_for(delay);
    bool closed = false;
    {
        auto locked = co_await session->lock();
        if (locked->state.kind == Kind::Processing && locked->generation == generation) {
            log()->warn("Recording processing timed out after {}ms, applying fallback close",
                        kLoggedTimeoutMs);
            locked->reset();
            events::emit_recording_state_changed(*app, locked->state);
            closed = true;
        }
    }
    if (closed) app->hide_main_window();
}

asio::awaitable<void> watch_recorder_thread(
    core::runtime::BlockingReceiver<audio::RecorderEvent> events, SessionLockPtr session,
    platform::AppHandlePtr app, std::shared_ptr<state::RecorderSlot> recorder,
    std::uint64_t generation) {
    for (;;) {
        auto next = events.recv_for(std::chrono::milliseconds(0));
        if (next.status == core::runtime::RecvStatus::Closed) co_return;
        if (next.status == core::runtime::RecvStatus::Timeout) {
            co_await core::runtime::sleep_for(kWatchPoll);
            continue;
        }
        auto& event = *next.value;
        if (const auto* failed = std::get_if<audio::RecorderFailed>(&event)) {
            co_await fail_and_release(app, session, recorder, failed->message, generation);
        } else if (std::holds_alternative<audio::RecorderEnded>(event)) {
            co_await fail_dictation(app, session, generation, "录音线程已意外退出");
        }
    }
}

void spawn_recorder_watch(const asio::any_io_executor& executor,
                          core::runtime::BlockingReceiver<audio::RecorderEvent> events,
                          SessionLockPtr session, platform::AppHandlePtr app,
                          std::shared_ptr<state::RecorderSlot> recorder, std::uint64_t generation) {
    core::runtime::spawn(
        executor,
        [events = std::move(events), session = std::move(session), app = std::move(app),
         recorder = std::move(recorder), generation]() mutable -> asio::awaitable<void> {
            co_await watch_recorder_thread(std::move(events), std::move(session), std::move(app),
                                           std::move(recorder), generation);
        });
}

}  // namespace orvane::application::services::recording_service
