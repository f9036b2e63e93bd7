/*
 * Gives a connection up in a fixed order: its client leaves the slot and is marked, the dictations
 * waiting on it are dropped, and only then is the link closed. When that close ends the message
 * handler's loop, the handler finds the mark already set and leaves the reporting to this call.
 */
#include "application/services/connection_service_end.hpp"

#include "application/services/connection_slot.hpp"
#include "application/services/dictation_shared.hpp"
#include "core/logging/logging.hpp"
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
    // A strong reference for the whole call: the slot gives up its own below, and the client must
    // still exist for the disconnect.
    std::shared_ptr<network::WebSocketClient> ended = client.lock();
    if (!ended) co_return;
    // Passed along explicitly, so the mark is set even when the slot already holds a newer client.
    const auto record = shared->connections.of(ended, shared->timing.answer_wait);
    const connection_slot::Emptying given_up{.whose = connection_slot::Whose::This,
                                             .client = ended,
                                             .given_up = connection_slot::GivenUp::Mark,
                                             .record = record,
                                             .report = connection_slot::Report::UnderLock,
                                             .connection_state = connection_state.get(),
                                             .app = app.get()};
    (void)co_await connection_slot::empty_slot(*ws_client, given_up);
    // These are only counted for the log; failing them is left to others.
    if (const auto waiting = record->pending.clear(); !waiting.empty())
        log->info("{} dictation(s) were still waiting for an answer on the ended connection",
                  waiting.size());
    log->info("Ending the connection: nothing more on it may be taken for a dictation's answer");
    co_await ended->disconnect();
}

}  // namespace orvane::application::services::connection_service
