#include "application/services/message_service.hpp"

#include "application/services/recording_service.hpp"
#include "core/logging/logging.hpp"
#include "events/emit.hpp"
#include "network/websocket_client.hpp"

namespace orvane::application::services::message_service {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::application::services::message_service");
    return logger;
}

bool same_client(const std::shared_ptr<network::WebSocketClient>& held,
                 const std::weak_ptr<network::WebSocketClient>& ours) {
    return !held.owner_before(ours) && !ours.owner_before(held);
}

}  // namespace

boost::asio::awaitable<void> handle_message(const MessageHandlerParts& parts, network::IncomingMessage message) {
    (void)parts;
    // Transcripts, AI deltas, results and service errors are the dictation's
    // business; until it takes them over they are only noted.
    if (const auto* frame = std::get_if<network::BinaryFrame>(&message)) {
        log()->debug("Received binary message: {}", network::binary_message_type_name(frame->kind));
    } else {
        log()->debug("Received message: {}", std::get<network::JsonMessage>(message).type);
    }
    co_return;
}

boost::asio::awaitable<void> run_message_handler(core::runtime::Receiver<network::IncomingMessage> incoming,
                                                 MessageHandlerParts parts) {
    while (auto message = co_await incoming.recv()) co_await handle_message(parts, std::move(*message));

    log()->info("Message handler ended - connection lost");
    {
        auto slot = co_await parts.ws_client->lock();
        // A newer connection in the slot is not ours to drop, nor to report.
        if (*slot && !same_client(*slot, parts.client)) co_return;
        slot->reset();
    }
    {
        auto state = co_await parts.connection_state->lock();
        *state = network::ConnectionState::disconnected();
    }
    bool in_progress = false;
    {
        auto session = co_await parts.recording_state->lock();
        const auto kind = session->state.kind;
        using Kind = RecordingState::Kind;
        in_progress = kind == Kind::Starting || kind == Kind::Recording || kind == Kind::Stopping ||
                      kind == Kind::Processing;
    }
    if (in_progress) co_await recording_service::fail_session(parts.app, parts.recording_state, "录音连接已中断");
    events::emit_connection_state_changed(*parts.app, network::ConnectionState::disconnected());
}

}  // namespace orvane::application::services::message_service
