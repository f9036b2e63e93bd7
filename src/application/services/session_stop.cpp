#include "application/services/session_stop.hpp"

#include <boost/asio/this_coro.hpp>
#include <thread>
#include <variant>

#include "application/services/dictation_shared.hpp"
#include "application/services/recording_service.hpp"
#include "application/services/session_release.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/channel.hpp"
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
// The error a dictation shows when the service never answered it.
constexpr const char* kTimeoutMessage = "处理超时，未收到识别结果";
// Room for the recorder's status events on their way to the watch.
constexpr std::size_t kStatusRelayCapacity = 64;

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger =
        core::logging::logger("orvane::application::services::recording_service");
    return logger;
}

}  // namespace

asio::awaitable<void> stop_session(std::shared_ptr<state::AppState> state,
                                   platform::AppHandlePtr app) {
    const SessionLockPtr session = state->recording_state;
    DictationPtr dictation;
    const auto shared = dictation_shared(*app);
    const DictationTiming delays = shared->timing;
    {
        auto locked = co_await session->lock();
        locked->freeze_duration();
        locked->state = RecordingState::stopping();
        events::emit_recording_state_changed(*app, locked->state);
        dictation = locked->dictation;
    }
    std::optional<infra::audio::ForwardingDone> forwarding = dictation->take_forwarding();

    stop_recorder(*state->recorder, *shared, dictation);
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
        if (locked->dictation == dictation && locked->state.kind == Kind::Stopping) {
            locked->freeze_duration();
            locked->state = RecordingState::processing();
            events::emit_recording_state_changed(*app, locked->state);
            dictation->set_duration(locked->duration_seconds);
            processing = true;
        }
    }

    std::shared_ptr<network::WebSocketClient> client;
    {
        auto slot = co_await state->ws_client->lock();
        client = *slot;
    }
    if (client) {
        // The dictation waits on this connection for its answer from before
        // the request leaves, so the answer always finds it there.
        std::shared_ptr<ConnectionDictations> connection;
        if (processing) {
            connection = shared->connections.of(client, delays.answer_wait);
            connection->pending.push(dictation);
        }
        network::JsonMessage stop;
        stop.type = "stop_recording";
        if (!co_await client->send_json(stop) && connection) connection->pending.remove(dictation);
    }
    if (!processing) co_return;
    const auto executor = co_await asio::this_coro::executor;
    core::runtime::spawn(
        executor,
        [session, app, dictation, delay = delays.processing_timeout]() -> asio::awaitable<void> {
            co_await processing_timeout(session, app, dictation, delay);
        });
}

asio::awaitable<void> processing_timeout(SessionLockPtr session, platform::AppHandlePtr app,
                                         DictationPtr dictation,
                                         std::chrono::steady_clock::duration delay) {
    co_await core::runtime::sleep_for(delay);
    bool errored = false;
    bool closed = false;
    std::chrono::steady_clock::duration error_reset{};
    {
        auto locked = co_await session->lock();
        if (locked->state.kind == Kind::Processing && locked->dictation == dictation) {
            log()->warn("Recording processing timed out after {}ms, applying fallback close",
                        kLoggedTimeoutMs);
            if (dictation->claim_timeout()) {
                // Lost without a word from the service: the user is told,
                // as with every other failure, and the error clears itself.
                locked->state = RecordingState::error(kTimeoutMessage);
                locked->started_at.reset();
                locked->duration_seconds.reset();
                locked->stop_after_start = false;
                error_reset = locked->delays.error_reset;
                errored = true;
            } else {
                // The service answered with an error, which leaves a
                // processing dictation as it is: this closes it.
                locked->reset();
                closed = true;
            }
            events::emit_recording_state_changed(*app, locked->state);
        }
    }
    if (errored) {
        log()->warn("Dictation {} timed out without a result from the service", dictation->id());
        co_await reset_error_later(app, session, dictation, error_reset);
    }
    if (closed) app->hide_main_window();
}

asio::awaitable<void> watch_recorder_thread(
    core::runtime::BlockingReceiver<audio::RecorderEvent> events, SessionLockPtr session,
    platform::AppHandlePtr app, std::shared_ptr<state::RecorderSlot> recorder,
    DictationPtr dictation) {
    // The recorder's status channel is a blocking one: a thread of its own
    // waits on it and hands each event over, so the watch waits without
    // polling and without holding a runtime thread. The thread ends with the
    // channel, when the recording thread has ended.
    const auto executor = co_await asio::this_coro::executor;
    auto [relay, relayed] =
        core::runtime::make_channel<audio::RecorderEvent>(executor, kStatusRelayCapacity);
    std::thread([events = std::move(events), relay = std::move(relay)]() mutable {
        while (auto event = events.recv()) {
            // Only a flood of stream errors fills it; the first one fails
            // the session, the rest change nothing.
            (void)relay.try_send(std::move(*event));
        }
    }).detach();
    while (auto next = co_await relayed.recv()) {
        auto& event = *next;
        if (const auto* failed = std::get_if<audio::RecorderFailed>(&event)) {
            co_await fail_session(app, session, failed->message, dictation, recorder);
        } else if (std::holds_alternative<audio::RecorderEnded>(event)) {
            co_await fail_session(app, session, "录音线程已意外退出", dictation);
        }
    }
}

void spawn_recorder_watch(const asio::any_io_executor& executor,
                          core::runtime::BlockingReceiver<audio::RecorderEvent> events,
                          SessionLockPtr session, platform::AppHandlePtr app,
                          std::shared_ptr<state::RecorderSlot> recorder, DictationPtr dictation) {
    core::runtime::spawn(executor,
                         [events = std::move(events), session = std::move(session),
                          app = std::move(app), recorder = std::move(recorder),
                          dictation = std::move(dictation)]() mutable -> asio::awaitable<void> {
                             co_await watch_recorder_thread(std::move(events), std::move(session),
                                                            std::move(app), std::move(recorder),
                                                            std::move(dictation));
                         });
}

}  // namespace orvane::application::services::recording_service
