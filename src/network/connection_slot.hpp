#pragma once

// The live connection as the program shares it: the client in its slot
// (null while no connection exists) and the state the pages are told, each
// behind its own async mutex. The application state holds one of each; the
// heartbeat watchdog is handed the same two.

#include <memory>

#include "core/runtime/async_mutex.hpp"
#include "network/connection_state.hpp"

namespace orvane::network {

class WebSocketClient;

using WsClientSlot = core::runtime::AsyncMutexed<std::shared_ptr<WebSocketClient>>;
using ConnectionStateLock = core::runtime::AsyncMutexed<ConnectionState>;

}  // namespace orvane::network
