#include "commands/server.hpp"

#include "api_client/api_client.hpp"

namespace orvane::commands::server {

boost::asio::awaitable<bool> health_check(std::shared_ptr<application::state::AppState> state) {
    co_return co_await state->api_client->health_check();
}

}  // namespace orvane::commands::server
