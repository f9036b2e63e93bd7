#include "application/services/connection_service_end.hpp"

#include "application/services/dictation_shared.hpp"
#include "core/logging/logging.hpp"
#include "events/emit.hpp"
#include "network/websocket_client.hpp"

namespace orvane::application::services::connection_service {

namespace asio = boost::asio;

asio::awaitable<void> end_connection(platform::AppHandlePtr app,
                                     std::shared_ptr<state::WsClientSlot> ws_client,
                                     std::shared_ptr<state::ConnectionStateLock> connection_state,
                                     std::shared_ptr<DictationShared> shared,
                                     std::weak_ptr<network::WebSocketClient> client) {
    static const auto log =
        core::logging::logger("orvane::application::services::connection_service");
    std::shared_ptr<network::WebSocketClient> ended = client.lock();
    if (!ended) co_return;
    const auto record = shared->connections.of(ended, shared->timing.answer_wait);
    {
        auto slot = co_await ws_client->lock();
        // Marked under the slot's lock, where the handler's end looks.
        record->given_up = true;
        if (*slot == ended) {
            slot->reset();
            auto state = co_await connection_state->lock();
            *state = network::ConnectionState::disconnected();
            events::emit_connection_state_changed(*app, *state);
        }
    }
    if (const auto waiting = record->pending.clear(); !waiting.empty())
        log->info("{} dictation(s) were still waiting for an answer on the ended connection",
                  waiting.size());
    log->info("Ending the connection: nothing more on it may be taken for a dictation's answer");
    co_await ended->disconnect();
}

}  // namespace orvane::application::services::connection_service
