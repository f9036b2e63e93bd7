#include "application/services/message_service.hpp"

#include "api_client/sanitize_error.hpp"
#include "application/services/connection_slot.hpp"
#include "application/services/dictation_shared.hpp"
#include "application/services/recording_service.hpp"
#include "application/services/recording_service_release.hpp"
#include "application/services/session_failure.hpp"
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

// What a dictation shows when its connection ends before its end.
constexpr const char* kLinkLostMessage = "录音连接已中断";
// What a dictation shows when the service's result carries no text.
constexpr const char* kNoTextMessage = "识别结果为空，未能输入文字";

// Whether data.text is there at all (null counts as missing).
bool has_text_member(const network::JsonMessage& message) {
    if (!message.data || !message.data->is_object()) return false;
    const auto found = message.data->find("text");
    return found != message.data->end() && !found->is_null();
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

// The dictation a transcript or an AI delta belongs to: the oldest one
// waiting on this connection, else the session's own.
asio::awaitable<DictationPtr> addressee(const MessageHandlerParts& parts) {
    expire_waiting(parts);
    if (auto oldest = parts.connection->pending.oldest()) co_return oldest;
    auto session = co_await parts.recording_state->lock();
    co_return session->dictation;
}

// The dictation an answer (an ai_complete, or an error that ends one) is
// for, claimed for it: the oldest one waiting on this connection; with none
// waiting, the one the session is recording over this connection (the
// service finished before the release). A dictation still starting has sent
// nothing the service could answer. Read under the session lock, where the
// stop queues a dictation and moves it on to Processing, so no answer falls
// between the two.
struct Answered {
    DictationPtr dictation;  // null: nobody waits for it
    bool claimed = false;    // false: that dictation has had its end already
};

asio::awaitable<Answered> claim_addressee(const MessageHandlerParts& parts) {
    expire_waiting(parts);
    Answered out;
    auto session = co_await parts.recording_state->lock();
    out.dictation = parts.connection->pending.take_oldest();
    if (!out.dictation) {
        const auto kind = session->state.kind;
        if ((kind == Kind::Recording || kind == Kind::Stopping) &&
            session->dictation->streamed_on(parts.client))
            out.dictation = session->dictation;
    }
    out.claimed = out.dictation && out.dictation->claim_answer();
    co_return out;
}

// An answer that no dictation may take: nothing is typed, shown or recorded.
void drop_answer(const Answered& answer, std::string_view what) {
    if (!answer.dictation)
        log()->warn("{} with no dictation waiting for it: not inserted", what);
    else if (answer.dictation->timed_out())
        log()->warn("Late {} for dictation {} after its time-out: not inserted", what,
                    answer.dictation->id());
    else
        log()->warn("Second {} for dictation {}, which has its answer: not inserted", what,
                    answer.dictation->id());
}

asio::awaitable<void> fail_answered(const MessageHandlerParts& parts, std::string message,
                                    DictationPtr dictation) {
    session_failure::Options options{.show_panel = false,
                                     .reset = session_failure::Reset::WhenChanged,
                                     .dictation = std::move(dictation),
                                     .release = parts.recorder,
                                     .answered = true};
    co_await session_failure::fail(parts.app, parts.recording_state, std::move(message),
                                   std::move(options));
}

// Whether the dictation's answer was due on `client`.
bool due_here(const DictationPtr& dictation,
              const std::weak_ptr<network::WebSocketClient>& client) {
    const auto due = dictation->answer_due_on();
    // Compared by owner: the client may be gone already.
    return !due.owner_before(client) && !client.owner_before(due);
}

// The session's dictation when it was stopped and waits for its answer on
// this connection (or is being stopped after streaming over it).
asio::awaitable<DictationPtr> awaiting_here(const MessageHandlerParts& parts) {
    auto session = co_await parts.recording_state->lock();
    const auto kind = session->state.kind;
    const DictationPtr& current = session->dictation;
    if ((kind == Kind::Stopping && current->streamed_on(parts.client)) ||
        (kind == Kind::Processing && due_here(current, parts.client)))
        co_return current;
    co_return nullptr;
}

// A stopped dictation whose connection ended before its answer: no answer
// can come any more, so it fails at once, as an answered failure does, and
// the time-out finds it over.
asio::awaitable<void> fail_unanswerable(const MessageHandlerParts& parts, DictationPtr dictation) {
    if (!dictation->claim_timeout()) co_return;
    co_await fail_answered(parts, kLinkLostMessage, std::move(dictation));
}

// The link ended under the client, after everything it delivered before.
// The client itself stays in its slot until it is given up, but a dictation
// that waits for its answer here is told at once.
asio::awaitable<void> on_link_ended(const MessageHandlerParts& parts) {
    log()->info("The connection to the server ended");
    if (auto waiting = co_await awaiting_here(parts)) co_await fail_unanswerable(parts, waiting);
}

asio::awaitable<void> on_ai_complete(const MessageHandlerParts& parts, std::string text) {
    log()->info("AI complete: {} chars", core::unicode::code_point_count(text));
    const Answered answer = co_await claim_addressee(parts);
    if (!answer.claimed) {
        drop_answer(answer, "answer");
        co_return;
    }
    const DictationPtr& dictation = answer.dictation;
    events::emit_app_event(*parts.app, events::AppEvent::ai_complete(text));
    {
        std::lock_guard lock(parts.text_input->mutex);
        if (parts.text_input->input && parts.text_input->input->insert_text(text))
            log()->info("Text inserted successfully");
        else
            log()->warn("Failed to insert text");
    }
    std::string transcript = dictation->transcript();
    std::optional<std::uint64_t> duration = dictation->duration();
    bool was_recording = false;
    {
        auto session = co_await parts.recording_state->lock();
        // Closed only while the session is still on it.
        if (session->dictation == dictation) {
            was_recording =
                session->state.kind == Kind::Starting || session->state.kind == Kind::Recording;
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
        recording_service::stop_recorder(*parts.recorder, dictation);
    if (parts.history)
        history::history_add_entry(*parts.history, std::move(transcript), std::move(text),
                                   "Desktop", duration);
    events::emit_history_updated(*parts.app);
    parts.app->hide_main_window();
}

// An ai_complete without a text is its dictation's answer all the same: the
// service has finished with it, and nothing else would come for it.
asio::awaitable<void> on_unreadable_ai_complete(const MessageHandlerParts& parts) {
    const Answered answer = co_await claim_addressee(parts);
    if (!answer.claimed) {
        drop_answer(answer, "answer without text");
        co_return;
    }
    log()->warn("AI complete without text for dictation {}: failing it", answer.dictation->id());
    co_await fail_answered(parts, kNoTextMessage, answer.dictation);
}

asio::awaitable<void> on_error(const MessageHandlerParts& parts, std::string cleaned) {
    const Answered answer = co_await claim_addressee(parts);
    if (!answer.dictation) {
        // None waiting and none recording here: a session still starting
        // fails as the Part of its start says.
        co_await recording_service::fail_session(parts.app, parts.recording_state,
                                                 std::move(cleaned), nullptr, parts.recorder);
        co_return;
    }
    if (!answer.claimed) {
        log()->warn("Late error for dictation {} after its end: {}", answer.dictation->id(),
                    core::text::escape_controls(cleaned));
        co_return;
    }
    // Shown at once, wherever the dictation stands: one that waits for its
    // answer would otherwise sit in Processing until its time-out.
    co_await fail_answered(parts, std::move(cleaned), answer.dictation);
}

}  // namespace

asio::awaitable<void> handle_message(const MessageHandlerParts& parts,
                                     network::IncomingMessage message) {
    if (std::holds_alternative<network::LinkEnded>(message)) {
        co_await on_link_ended(parts);
        co_return;
    }
    if (const auto* frame = std::get_if<network::BinaryFrame>(&message)) {
        log()->debug("Received binary message: type={}",
                     network::binary_message_type_name(frame->kind));
        co_return;
    }
    const auto& json = std::get<network::JsonMessage>(message);
    // A connection given up (its dictation timed out, or a press found it
    // dead) carries nothing a dictation may take.
    if (parts.connection->given_up.load()) {
        log()->info("Dropped JSON message on an ended connection: type={}",
                    core::text::escape_controls(json.type));
        co_return;
    }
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
        if (text)
            co_await on_ai_complete(parts, std::move(*text));
        else if (!has_text_member(json))
            co_await on_unreadable_ai_complete(parts);
    } else if (json.type == network::message_type::error) {
        co_await on_error(parts, api_client::sanitize_error_message(error_text_of(json)));
    }
}

asio::awaitable<void> run_message_handler(
    core::runtime::Receiver<network::IncomingMessage> incoming, MessageHandlerParts parts) {
    const auto shared = parts.dictation;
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
    // Nothing more can come for the dictations it owed.
    if (const auto waiting = parts.connection->pending.clear(); !waiting.empty())
        log()->info("{} dictation(s) were still waiting for an answer on this connection",
                    waiting.size());
    shared->connections.forget(parts.client);
    // A newer connection in the slot is not ours to drop, nor to report;
    // nor is the end of one a press gave up to connect anew, which reports
    // its own states.
    const connection_slot::Emptying ours_or_none{.whose = connection_slot::Whose::ThisOrNone,
                                                 .client = parts.client,
                                                 .given_up = connection_slot::GivenUp::Honour,
                                                 .record = parts.connection,
                                                 .report = connection_slot::Report::ToCaller,
                                                 .connection_state = parts.connection_state.get()};
    auto ended = co_await connection_slot::empty_slot(*parts.ws_client, ours_or_none);
    // Not held while the dictations it served are failed.
    ended.client.reset();
    const bool ours = ended.emptied;
    // Besides a dictation that ran over this connection, only one that would
    // still use it is failed: not one starting after a new start gave this
    // dead connection up to connect anew. One that was stopped and waits for
    // its answer here fails too: no answer can come any more, and the user
    // is told now rather than by the processing time-out.
    DictationPtr lost;
    {
        auto session = co_await parts.recording_state->lock();
        const auto kind = session->state.kind;
        if ((kind == Kind::Starting || kind == Kind::Recording) &&
            (ours || session->dictation->streamed_on(parts.client)))
            lost = session->dictation;
    }
    if (lost)
        co_await recording_service::fail_session(parts.app, parts.recording_state, kLinkLostMessage,
                                                 lost, parts.recorder);
    else if (auto waiting = co_await awaiting_here(parts))
        co_await fail_unanswerable(parts, waiting);
    if (ours) events::emit_connection_state_changed(*parts.app, *ended.reported);
}

}  // namespace orvane::application::services::message_service
