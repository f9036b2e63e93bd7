/*
 * Runs the connection and health commands: each body takes the managed state, awaits the command
 * and then answers. The Call is held by reference across the suspension, so it must outlive the
 * coroutine.
 */
#include "application/state/app_state.hpp"
#include "bootstrap/invoke_bodies.hpp"
#include "commands/connection.hpp"
#include "commands/server.hpp"

namespace orvane::bootstrap::invoke::bodies {

namespace connection = ::orvane::commands::connection;

Async connect_to_server(const Call& call) {
    auto state = call.state();
    // app() lends a const reference; the copy can be moved into the command without touching the
    // Call.
    platform::AppHandlePtr app = call.app();
    // A named local: g++ 12 destroys an aggregate temporary passed to a coroutine twice.
    application::services::connection_service::ConnectTuning tuning;
    call.answer(co_await connection::connect_to_server(std::move(state), std::move(app),
                                                       std::move(tuning)));
}

Async disconnect_from_server(const Call& call) {
    auto state = call.state();
    // Null is answered only after the disconnect has finished, and nothing it returns reaches the
    // caller.
    co_await connection::disconnect_from_server(std::move(state));
    call.resolve_null();
}

Async check_connection(const Call& call) {
    auto state = call.state();
    call.resolve(co_await connection::check_connection(std::move(state)));
}

Async get_connection_state(const Call& call) {
    auto state = call.state();
    call.resolve(co_await connection::get_connection_state(std::move(state)));
}

Async health_check(const Call& call) {
    auto state = call.state();
    call.resolve(co_await ::orvane::commands::server::health_check(std::move(state)));
}

}  // namespace orvane::bootstrap::invoke::bodies
