#include "application/services/message_service.hpp"

#include "api_client/sanitize_error.hpp"
#include "application/services/dictation_shared.hpp"
#include "application/services/recording_service.hpp"
#include "application/services/session_release.hpp"
#include "core/logging/logging.hpp"
#include "core/text/escape.hpp"
#include "core/unicode.hpp"
#include "events/emit.hpp"
#include "history/history_storage.hpp"
#include "network/websocket_client.hpp"
#include "text_input/text_input.hpp"

namespace orvane::application::services::message_service {

namespace asio = boost::asio;
using Kind = RecordingState::Kind;

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger =
        core::logging::logger("orvane::application::services::message_service");
    return logger;
}

bool same_client(const std::shared_ptr<network::WebSocketClient>& held,
                 const std::weak_ptr<network::WebSocketClient>& ours) {
    return !held.owner_before(ours) && !ours.owner_before(held);
}

bool in_progress(Kind kind) {
    return kind == Kind::Starting || kind == Kind::Recording || kind == Kind::Stopping ||
           kind == Kind::Processing;
}

// data.text when it is a string.
std::optional<std::string> text_of(const network::JsonMessage& message) {
    if (!message.data || !message.data->is_object()) return std::nullopt;
    const auto found = message.data->find("text");
    if (found == message.data->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string error_text_of(const network::JsonMessage& message) {
    if (message.data && message.data->is_object()) {
        const auto found = message.data->find("message");
        if (found != message.data->end() && found->is_string()) return found->get<std::string>();
    }
    return "Unknown error";
}

// Drops the dictations this connection has waited for too long.
void expire_waiting(const MessageHandlerParts& parts) {
    const auto bound =
        std::chrono::duration_cast<std::chrono::seconds>(parts.connection->pending.bound());
    for (const auto& gone : parts.connection->pending.expire())
        log()->warn("No answer for dictation {} within {}s of its stop; no longer waiting for it",
                    gone->id(), bound.count());
}

// The session's own dictation.
asio::awaitable<DictationPtr> current_dictation(const MessageHandlerParts& parts) {
    auto session = co_await parts.recording_state->lock();
    co_return session->dictation;
}

// The dictation a transcript or an AI delta belongs to.
asio::awaitable<DictationPtr> addressee(const MessageHandlerParts& parts) {
    expire_waiting(parts);
    if (auto oldest = parts.connection->pending.oldest()) co_return oldest;
    co_return co_await current_dictation(parts);
}

// The answer to a dictation the time-out has already given up: the user has
// been told it was lost and may be dictating again, so nothing is typed and
// the session is not touched; the text is kept in the history.
void on_late_answer(const MessageHandlerParts& parts, const Dictation& dictation,
                    std::string text) {
    log()->warn("Late answer for dictation {} after its time-out: not inserted, added to history",
                dictation.id());
    if (parts.history)
        history::history_add_entry(*parts.history, dictation.transcript(), std::move(text),
                                   "Desktop", dictation.duration());
    events::emit_history_updated(*parts.app);
}

asio::awaitable<void> on_ai_complete(const MessageHandlerParts& parts, std::string text) {
    log()->info("AI complete: {} chars", core::unicode::code_point_count(text));
    expire_waiting(parts);
    // Only with none waiting may the result end the session's own dictation,
    // even one that still records (the service finished before the release).
    DictationPtr dictation = parts.connection->pending.take_oldest();
    const bool waited = dictation != nullptr;
    if (!waited) dictation = co_await current_dictation(parts);
    if (dictation && !dictation->claim_answer()) {
        on_late_answer(parts, *dictation, std::move(text));
        co_return;
    }
    events::emit_app_event(*parts.app, events::AppEvent::ai_complete(text));
    {
        std::lock_guard lock(parts.text_input->mutex);
        if (parts.text_input->input && parts.text_input->input->insert_text(text))
            log()->info("Text inserted successfully");
        else
            log()->warn("Failed to insert text");
    }
    std::string transcript = dictation ? dictation->transcript() : std::string();
    std::optional<std::uint64_t> duration = dictation ? dictation->duration() : std::nullopt;
    bool was_recording = false;
    DictationPtr closed;
    {
        auto session = co_await parts.recording_state->lock();
        // A dictation that waited is closed only while the session is still
        // on it; the result of one that did not closes whatever is there.
        if (!waited || session->dictation == dictation) {
            was_recording =
                session->state.kind == Kind::Starting || session->state.kind == Kind::Recording;
            closed = session->dictation;
            session->freeze_duration();
            duration = session->duration_seconds;
            session->duration_seconds.reset();
            session->state = RecordingState::completed();
            events::emit_recording_state_changed(*parts.app, session->state);
            session->reset();
            events::emit_recording_state_changed(*parts.app, session->state);
        }
    }
    // A result that overtook the stop: the dictation is over, so is its
    // capture (and only its own: a press right after may already record).
    if (was_recording && parts.recorder)
        recording_service::stop_recorder(*parts.recorder, *dictation_shared(*parts.app), closed);
    if (parts.history)
        history::history_add_entry(*parts.history, std::move(transcript), std::move(text),
                                   "Desktop", duration);
    events::emit_history_updated(*parts.app);
    parts.app->hide_main_window();
}

asio::awaitable<void> on_error(const MessageHandlerParts& parts, std::string cleaned) {
    expire_waiting(parts);
    const DictationPtr dictation = parts.connection->pending.take_oldest();
    if (!dictation) {
        // None waiting: the dictation the session is on.
        co_await recording_service::fail_session(parts.app, parts.recording_state,
                                                 std::move(cleaned), dictation, parts.recorder);
        co_return;
    }
    if (!dictation->claim_answer()) {
        log()->warn("Late error for dictation {} after its time-out: {}", dictation->id(),
                    core::text::escape_controls(cleaned));
        co_return;
    }
    co_await recording_service::fail_session(parts.app, parts.recording_state, std::move(cleaned),
                                             dictation, parts.recorder);
}

}  // namespace

asio::awaitable<void> handle_message(const MessageHandlerParts& parts,
                                     network::IncomingMessage message) {
    if (const auto* frame = std::get_if<network::BinaryFrame>(&message)) {
        log()->debug("Received binary message: type={}",
                     network::binary_message_type_name(frame->kind));
        co_return;
    }
    const auto& json = std::get<network::JsonMessage>(message);
    // The type is the service's text: control characters are escaped for the log.
    log()->info("Received JSON message: type={}", core::text::escape_controls(json.type));
    // The text of a dictation given up by its time-out is kept for its
    // history entry, but not shown: the panel may show a newer dictation.
    if (json.type == network::message_type::transcript) {
        auto text = text_of(json);
        if (!text) co_return;
        const auto dictation = co_await addressee(parts);
        if (dictation) dictation->set_transcript(*text);
        if (dictation && dictation->timed_out()) co_return;
        events::emit_app_event(*parts.app, events::AppEvent::transcript(std::move(*text)));
    } else if (json.type == network::message_type::ai_delta) {
        auto text = text_of(json);
        if (!text) co_return;
        const auto dictation = co_await addressee(parts);
        if (dictation && dictation->timed_out()) co_return;
        events::emit_app_event(*parts.app, events::AppEvent::ai_delta(std::move(*text)));
    } else if (json.type == network::message_type::ai_complete) {
        auto text = text_of(json);
        if (text) co_await on_ai_complete(parts, std::move(*text));
    } else if (json.type == network::message_type::error) {
        co_await on_error(parts, api_client::sanitize_error_message(error_text_of(json)));
    }
}

asio::awaitable<void> run_message_handler(
    core::runtime::Receiver<network::IncomingMessage> incoming, MessageHandlerParts parts) {
    const auto shared = dictation_shared(*parts.app);
    if (!parts.connection)
        parts.connection = shared->connections.of(parts.client, shared->timing.answer_wait);
    log()->info("Message handler started");
    // The application is held only while a message is handled: the handler
    // waits for the next one on a channel of the connection, which the
    // application holds, and an exit while connected leaves it waiting.
    const std::weak_ptr<platform::AppHandle> app = parts.app;
    parts.app.reset();
    while (auto message = co_await incoming.recv()) {
        parts.app = app.lock();
        if (!parts.app) co_return;
        co_await handle_message(parts, std::move(*message));
        parts.app.reset();
    }
    parts.app = app.lock();
    if (!parts.app) co_return;

    log()->info("Message handler ended - connection lost");
    // Nothing more can come for the dictations it owed: their time-outs end them.
    if (const auto waiting = parts.connection->pending.clear(); !waiting.empty())
        log()->info("{} dictation(s) were still waiting for an answer on this connection",
                    waiting.size());
    shared->connections.forget(parts.client);
    bool ours = true;
    bool given_up = false;
    network::ConnectionState reported = network::ConnectionState::disconnected();
    {
        auto slot = co_await parts.ws_client->lock();
        // Read under the slot's lock, where a press marks it before it
        // takes the client out.
        given_up = parts.connection->given_up.load();
        // A newer connection in the slot is not ours to drop, nor to report;
        // nor is the end of one a press gave up to connect anew, which
        // reports its own states.
        if (given_up || (*slot && !same_client(*slot, parts.client))) {
            ours = false;
        } else {
            slot->reset();
            // Still under the slot's lock: a connect that stores a newer
            // client meanwhile reports it connected only after this.
            {
                auto state = co_await parts.connection_state->lock();
                *state = network::ConnectionState::disconnected();
            }
            auto state = co_await parts.connection_state->lock();
            reported = *state;
        }
    }
    // Besides a dictation that ran over this connection, only one that would
    // still use it is failed: not one starting after a new start gave this
    // dead connection up to connect anew.
    DictationPtr lost;
    {
        auto session = co_await parts.recording_state->lock();
        if (in_progress(session->state.kind) &&
            (ours || session->dictation->streamed_on(parts.client)))
            lost = session->dictation;
    }
    if (lost)
        co_await recording_service::fail_session(parts.app, parts.recording_state, "录音连接已中断",
                                                 lost, parts.recorder);
    if (ours) events::emit_connection_state_changed(*parts.app, reported);
}

}  // namespace orvane::application::services::message_service
