#include "application/services/recording_service_stop.hpp"

#include <boost/asio/this_coro.hpp>

#include "application/services/connection_service_end.hpp"
#include "application/services/dictation_shared.hpp"
#include "application/services/recording_service.hpp"
#include "application/services/recording_service_release.hpp"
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
// The error a dictation shows when the service never answered it.
constexpr const char* kTimeoutMessage = "处理超时，未收到识别结果";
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
    const auto shared = state->dictation;
    const DictationTiming delays = shared->timing;
    bool answered = false;
    {
        auto locked = co_await session->lock();
        dictation = locked->dictation;
        // A result that came before the release answered it already (its
        // text may be on its way into the window): only its capture is left
        // to end, and nothing may wait for a second answer.
        answered = dictation->answered();
        // Stopping also for an answered dictation still recording: the
        // capture's end that follows is then no failure of it. One its
        // answer has closed already is left as it is.
        const bool recording =
            locked->state.kind == Kind::Starting || locked->state.kind == Kind::Recording;
        if (!answered || recording) {
            locked->freeze_duration();
            locked->state = RecordingState::stopping();
            events::emit_recording_state_changed(*app, locked->state);
        }
    }
    if (answered) {
        stop_recorder(*state->recorder, dictation);
        co_return;
    }
    std::optional<infra::audio::ForwardingDone> forwarding = dictation->take_forwarding();

    stop_recorder(*state->recorder, dictation);
    // The recorder's stop flushed the last frame into the pipeline; the service
    // must see every frame before `stop_recording`.
    if (forwarding && !co_await forwarding->wait_for(delays.forwarding_drain))
        log()->debug("Audio forwarding still busy when the stop request was sent");

    // Processing comes before the request: a service that answers at once
    // would otherwise complete the dictation first, and a later Processing
    // would keep it busy until the time-out, refusing every press meanwhile.
    // The dictation waits on the connection for its answer from the same
    // hold of the session lock, so an answer finds it either still stopping
    // (a result that came during the stop, which has closed it already) or
    // waiting there.
    bool processing = false;
    std::shared_ptr<network::WebSocketClient> client;
    std::shared_ptr<ConnectionDictations> connection;
    {
        auto slot = co_await state->ws_client->lock();
        client = *slot;
        auto locked = co_await session->lock();
        if (locked->dictation == dictation && locked->state.kind == Kind::Stopping &&
            !dictation->answered()) {
            locked->freeze_duration();
            locked->state = RecordingState::processing();
            events::emit_recording_state_changed(*app, locked->state);
            dictation->set_duration(locked->duration_seconds);
            processing = true;
            if (client) {
                connection = shared->connections.of(client, delays.answer_wait);
                connection->pending.push(dictation);
                dictation->set_answer_due_on(client);
            }
        }
    }
    // A dictation answered during its stop asks for no second answer, and
    // one whose connection ended during it (failed already) none at all: the
    // slot may hold a newer connection by now.
    if (client && !dictation->answered() && !dictation->timed_out()) {
        network::JsonMessage stop;
        stop.type = "stop_recording";
        if (!co_await client->send_json(stop) && connection) connection->pending.remove(dictation);
    }
    if (!processing) co_return;
    const auto executor = co_await asio::this_coro::executor;
    core::runtime::spawn(executor,
                         [session, app, dictation, delay = delays.processing_timeout,
                          link = ConnectionLink{state->ws_client, state->connection_state,
                                                shared}]() -> asio::awaitable<void> {
                             co_await processing_timeout(session, app, dictation, delay, link);
                         });
}

asio::awaitable<void> processing_timeout(SessionLockPtr session, platform::AppHandlePtr app,
                                         DictationPtr dictation,
                                         std::chrono::steady_clock::duration delay,
                                         ConnectionLink link) {
    co_await core::runtime::sleep_for(delay);
    bool errored = false;
    std::chrono::steady_clock::duration error_reset{};
    {
        auto locked = co_await session->lock();
        // An answer that claimed it first ends it itself (its text may still
        // be on its way into the window).
        if (locked->state.kind == Kind::Processing && locked->dictation == dictation &&
            dictation->claim_timeout()) {
            log()->warn("Recording processing timed out after {}ms, applying fallback close",
                        kLoggedTimeoutMs);
            // Lost without a word from the service: the user is told, as
            // with every other failure, and the error clears itself.
            locked->state = RecordingState::error(kTimeoutMessage);
            locked->started_at.reset();
            locked->duration_seconds.reset();
            locked->stop_after_start = false;
            error_reset = locked->timing->error_reset;
            errored = true;
            events::emit_recording_state_changed(*app, locked->state);
        }
    }
    if (!errored) co_return;
    log()->warn("Dictation {} timed out without a result from the service", dictation->id());
    // Whatever its connection sends later cannot be told from the answer of
    // the next dictation: the connection ends, and the next press connects
    // anew.
    if (link.ws_client && link.connection_state && link.dictation)
        co_await connection_service::end_connection(app, link.ws_client, link.connection_state,
                                                    link.dictation, dictation->answer_due_on());
    co_await reset_error_later(app, session, dictation, error_reset);
}

}  // namespace orvane::application::services::recording_service
