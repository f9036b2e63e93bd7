// The end of a connection the program gives up: taken out of the slot so no
// later dictation uses it, marked so that its message handler takes nothing
// from it and reports nothing at its end, and its link closed. The service's
// answers carry no dictation, so a connection that owes an answer it may
// never give is only safe once nothing more can come on it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "application/state/app_state.hpp"
#include "platform/app.hpp"

namespace orvane::application::services {
struct DictationShared;
}

namespace orvane::application::services::connection_service {

// Ends `client`'s link. While the slot still holds it, the slot is emptied
// and Disconnected reported (the next press connects anew); a newer client
// in the slot is left alone. Returns at once when the client is gone.
boost::asio::awaitable<void> end_connection(
    platform::AppHandlePtr app, std::shared_ptr<state::WsClientSlot> ws_client,
    std::shared_ptr<state::ConnectionStateLock> connection_state,
    std::shared_ptr<DictationShared> shared, std::weak_ptr<network::WebSocketClient> client);

}  // namespace orvane::application::services::connection_service
