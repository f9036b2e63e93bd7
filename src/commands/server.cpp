#include "commands/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>

#include "api_client/api_client.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::commands::server {

boost::asio::awaitable<bool> health_check(std::shared_ptr<application::state::AppState> state) {
    co_return co_await state->api_client->health_check();
}

core::Result<void> set_server_url(const application::state::AppState& state,
                                  const std::string& url) {
    if (auto stored = state.settings->set_server_url(url); !stored) return stored;

    // A synchronous command: wait here for the client's URL cell. Its lock is
    // only ever held to copy or replace the string, never across a request,
    // so the wait is short and needs nothing of the calling thread.
    boost::asio::io_context context;
    auto work = boost::asio::make_work_guard(context);
    std::exception_ptr failure;
    api_client::ApiClient& client = *state.api_client;
    boost::asio::co_spawn(
        context,
        [&client, url]() -> boost::asio::awaitable<void> { co_await client.set_base_url(url); },
        [&](std::exception_ptr e) {
            failure = e;
            work.reset();
        });
    context.run();
    if (failure) std::rethrow_exception(failure);
    return {};
}

}  // namespace orvane::commands::server
