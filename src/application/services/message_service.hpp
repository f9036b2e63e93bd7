// The handler of what the speech service sends on one connection: it runs
// until the client's incoming channel ends (the reader has stopped and the
// client has been released), then reports the connection as lost. Each
// answer goes to the dictation it belongs to: the oldest one still waiting
// on this connection, or with none waiting the session's own (a result that
// comes before the stop).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "application/services/pending_answers.hpp"
#include "application/services/session_lock.hpp"
#include "application/state/app_state.hpp"
#include "core/runtime/channel.hpp"
#include "network/incoming_message.hpp"
#include "platform/app.hpp"

namespace orvane::application::services {
struct DictationShared;
}

namespace orvane::application::services::message_service {

struct MessageHandlerParts {
    platform::AppHandlePtr app;
    std::shared_ptr<state::TextInputSlot> text_input;
    std::shared_ptr<history::HistoryStorage> history;
    std::shared_ptr<state::WsClientSlot> ws_client;
    std::shared_ptr<state::ConnectionStateLock> connection_state;
    SessionLockPtr recording_state;
    // The connection this handler serves, held weakly so that it does not
    // keep the incoming channel open.
    std::weak_ptr<network::WebSocketClient> client;
    // To release the microphone when the service ends or fails a dictation
    // that is still recording.
    std::shared_ptr<state::RecorderSlot> recorder;
    // The dictations this connection owes an answer; found by the client
    // when the handler starts if not given.
    std::shared_ptr<ConnectionDictations> connection;
    // The dictation road's record (AppState::dictation), where the
    // connection's record is found.
    std::shared_ptr<DictationShared> dictation;
};

boost::asio::awaitable<void> run_message_handler(
    core::runtime::Receiver<network::IncomingMessage> incoming, MessageHandlerParts parts);

// One received message while the connection is open; `parts.connection`
// must be set (run_message_handler sets it).
boost::asio::awaitable<void> handle_message(const MessageHandlerParts& parts,
                                            network::IncomingMessage message);

}  // namespace orvane::application::services::message_service
