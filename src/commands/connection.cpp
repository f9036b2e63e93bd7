/*
 * Each command works on two pieces of shared state, the slot that holds the WebSocket client and
 * the recorded connection state, and takes the awaited lock of the one it reads. Connecting is
 * handed over whole to the connection service.
 */
#include "commands/connection.hpp"

#include "application/services/connection_slot.hpp"
#include "events/status.hpp"
#include "network/websocket_client.hpp"

namespace orvane::commands::connection {

boost::asio::awaitable<core::Result<std::string>> connect_to_server(
    StatePtr state, platform::AppHandlePtr app,
    application::services::connection_service::ConnectTuning tuning) {
    co_return co_await application::services::connection_service::connect(
        std::move(app), std::move(state), std::move(tuning));
}

boost::asio::awaitable<bool> check_connection(StatePtr state) {
    auto slot = co_await state->ws_client->lock();
    co_return static_cast<bool>(*slot);
}

boost::asio::awaitable<void> disconnect_from_server(StatePtr state) {
    auto emptied = co_await application::services::connection_slot::empty_slot(*state->ws_client);
    // The client has already left the slot, so a check_connection that runs during the close
    // answers false.
    if (emptied.client) co_await emptied.client->disconnect();
    emptied.client.reset();
    // Written last, so a state recorded while the socket was closing is replaced; an empty slot
    // ends here too.
    auto guard = co_await state->connection_state->lock();
    *guard = network::ConnectionState::disconnected();
}

boost::asio::awaitable<nlohmann::ordered_json> get_connection_state(StatePtr state) {
    auto guard = co_await state->connection_state->lock();
    co_return events::ConnectionStatus::from_state(*guard).serialize();
}

}  // namespace orvane::commands::connection
