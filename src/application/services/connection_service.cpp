#include "application/services/connection_service.hpp"

#include <chrono>

#include "api_client/api_client.hpp"
#include "api_client/sanitize_error.hpp"
#include "application/services/connection_slot.hpp"
#include "application/services/message_service.hpp"
#include "core/logging/logging.hpp"
#include "core/runtime/runtime.hpp"
#include "core/text/escape.hpp"
#include "events/emit.hpp"
#include "settings/settings_record.hpp"
#include "settings/settings_storage.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::application::services::connection_service {

namespace asio = boost::asio;
using network::ConnectionState;

namespace {

constexpr const char* kNoToken = "请先登录获取 Token";
constexpr const char* kExpiredNoRefresh = "Token 已过期，请重新登录";
constexpr const char* kSessionExpired = "登录已过期，请重新登录";

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger =
        core::logging::logger("orvane::application::services::connection_service");
    return logger;
}

// One call of connect: its start instant, the application and its state.
struct Call {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    platform::AppHandlePtr app;
    std::shared_ptr<state::AppState> state;
    ConnectTuning tuning;

    std::uint64_t elapsed_ms() const {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
    }

    // A state change and its event, under the state's lock.
    asio::awaitable<void> set(ConnectionState s) {
        auto guard = co_await state->connection_state->lock();
        *guard = std::move(s);
        events::emit_connection_state_changed(*app, *guard);
    }

    std::string endpoint() const { return endpoint_for(state->settings->get().server_url); }

    static std::string endpoint_for(const std::string& server_url) {
        return ws_endpoint_url(settings::to_websocket_url(server_url));
    }
};

// A successful refresh: the new access token and the server it came from.
struct Refreshed {
    std::string access_token;
    std::string server_url;
};

// The access token to connect with and the sign-in it belongs to.
struct Credentials {
    std::string access_token;
    token_storage::SignIn sign_in = 0;
};

struct Attempt {
    std::shared_ptr<network::WebSocketClient> client;
    core::runtime::Receiver<network::IncomingMessage> incoming;
    network::ConnectResult result;
};

asio::awaitable<Attempt> attempt(Call& call, const std::string& endpoint,
                                 const std::string& token) {
    auto config = call.tuning.websocket;
    config.url = endpoint;
    config.reconnect_interval_ms = 1000;
    config.max_reconnect_attempts = 5;
    auto client =
        std::make_shared<network::WebSocketClient>(co_await asio::this_coro::executor, config);
    co_await client->set_token(token);
    auto incoming = std::move(*client->take_incoming_rx());
    auto result = co_await client->connect();
    Attempt out{std::move(client), std::move(incoming), std::move(result)};
    co_return out;
}

// Refresh with the stored refresh token of the sign-in `sign_in`; the new
// access token and the server URL the refresh went to, or the user-facing
// error. Only the service's refusal of the refresh token ends the sign-in; a
// refresh that did not get through (a train tunnel, a proxy restart, a server
// error) keeps the tokens, so the next attempt refreshes again. An answer that
// comes after a log out or a newer sign-in is not that sign-in's: it writes
// nothing, signs nobody out and connects nothing.
asio::awaitable<core::Result<Refreshed>> refresh(Call& call, token_storage::SignIn sign_in,
                                                 const std::string& refresh_token,
                                                 const char* success_text) {
    // A named copy: a temporary record inside a co_await expression is
    // destroyed twice by g++ 12.
    std::string server_url = call.state->settings->get().server_url;
    std::string base_url = server_url;
    co_await call.state->api_client->set_base_url(std::move(base_url));
    auto& tokens = *call.state->token_storage;
    // Kept by the REST client together with its own copy of the access token.
    api_client::Adopt adopt = [&tokens, sign_in](const records::LoginResponse& r) {
        return tokens.update_tokens(sign_in, r.access_token, r.refresh_token);
    };
    auto outcome = co_await call.state->api_client->refresh_token(refresh_token, std::move(adopt));
    if (outcome.response.ok()) {
        const auto& r = outcome.response.value();
        log()->info(success_text);
        Refreshed out{r.access_token, std::move(server_url)};
        co_return out;
    }
    if (outcome.superseded) {
        // The sign-in this call began with has ended; whoever is signed in
        // now connects with a call of their own.
        co_await call.set(ConnectionState::disconnected());
        co_return core::fail(kSessionExpired);
    }
    const std::string& error = outcome.response.error();
    // The failure can carry the server's answer: outside text.
    log()->error("Token refresh failed: {}", core::text::escape_controls(error));
    if (outcome.refused) {
        // The refusal ends this sign-in only, not one that began meanwhile.
        if (!tokens.clear_tokens(sign_in)) {
            co_await call.set(ConnectionState::disconnected());
            co_return core::fail(kSessionExpired);
        }
        co_await call.set(ConnectionState::failed("token_refresh_failed"));
        events::emit_auth_changed(*call.app, false, std::nullopt);
        co_return core::fail(kSessionExpired);
    }
    log()->warn("Token refresh got no verdict on the refresh token; keeping the stored tokens");
    auto shown = api_client::sanitize_error_message(error);
    co_await call.set(ConnectionState::failed(shown));
    co_return core::fail(std::move(shown));
}

// Stores the client, starts its message handler and the watchdog, while the
// sign-in `sign_in` whose token the client carries is still current; true
// then. The slot stays locked from that check until both have started: a
// log out ends the sign-in before it empties the slot, so it either finds
// the client there or the client is never stored. A client whose sign-in has
// ended is closed; whoever is signed in now connects with a call of their own.
asio::awaitable<bool> finish(Call& call, Attempt& a, token_storage::SignIn sign_in,
                             const char* log_text) {
    {
        auto slot = co_await call.state->ws_client->lock();
        if (call.state->token_storage->sign_in() == sign_in) {
            *slot = a.client;
            const auto executor = co_await asio::this_coro::executor;
            message_service::MessageHandlerParts parts{call.app,
                                                       call.state->text_input,
                                                       call.state->history,
                                                       call.state->ws_client,
                                                       call.state->connection_state,
                                                       call.state->recording_state,
                                                       a.client,
                                                       call.state->recorder,
                                                       nullptr,
                                                       call.state->dictation};
            core::runtime::spawn(executor,
                                 [incoming = std::move(a.incoming),
                                  parts = std::move(parts)]() mutable -> asio::awaitable<void> {
                                     co_await message_service::run_message_handler(
                                         std::move(incoming), std::move(parts));
                                 });
            co_await call.set(ConnectionState::connected());
            log()->info(fmt::runtime(log_text), call.elapsed_ms());
            infra::network::spawn_heartbeat_watchdog(
                executor, call.state->ws_client, call.state->connection_state,
                call.state->heartbeat_running, call.app, heartbeat_give_up, call.tuning.heartbeat);
            co_return true;
        }
    }
    log()->info("Connection made after a sign-out or a newer sign-in; closing it");
    // No lock is held while the Close frame goes out.
    co_await a.client->disconnect();
    co_await call.set(ConnectionState::disconnected());
    co_return false;
}

// The 403 path: one refresh, one more attempt. The refresh lock is held to the end.
asio::awaitable<core::Result<std::string>> retry_after_forbidden(Call& call) {
    log()->info("Got 403, attempting token refresh...");
    co_await call.set(ConnectionState::reconnecting(1));
    auto refresh_guard = co_await call.state->token_refresh_lock->lock();
    const auto held = call.state->token_storage->refresh_token_of_sign_in();
    if (!held.second) {
        // Only this sign-in ends: one that began meanwhile stays.
        if (call.state->token_storage->clear_tokens(held.first))
            events::emit_auth_changed(*call.app, false, std::nullopt);
        co_return core::fail(kSessionExpired);
    }
    auto refreshed =
        co_await refresh(call, held.first, *held.second, "Token refreshed, retrying connection...");
    if (!refreshed.ok()) co_return core::fail(refreshed.error());
    // The server the token was just refreshed at: a server_url changed in the
    // meantime must not receive the new token.
    const auto endpoint = Call::endpoint_for(refreshed.value().server_url);
    auto second = co_await attempt(call, endpoint, refreshed.value().access_token);
    if (second.result.ok) {
        if (!co_await finish(call, second, held.first,
                             "Connection re-established after token refresh in {}ms"))
            co_return core::fail(kSessionExpired);
        co_return std::string("Connected");
    }
    const auto& text = second.result.error;
    log()->warn("Connection retry failed after {}ms: {}", call.elapsed_ms(),
                core::text::escape_controls(text));
    co_await call.set(ConnectionState::failed(text));
    co_return core::fail(api_client::sanitize_error_message(text));
}

// The access token to connect with, refreshing an expired one.
asio::awaitable<core::Result<Credentials>> obtain_token(Call& call) {
    auto& tokens = *call.state->token_storage;
    // The sign-in is read before the token: one that ends in between leaves
    // no token or a newer one, and the client is then not stored.
    auto stored = [&tokens]() -> core::Result<Credentials> {
        const token_storage::SignIn sign_in = tokens.sign_in();
        auto token = tokens.get_access_token();
        if (!token) return core::fail(kNoToken);
        return Credentials{std::move(*token), sign_in};
    };
    if (!tokens.is_token_expired()) co_return stored();
    log()->info("Access token expired, attempting to refresh...");
    auto refresh_guard = co_await call.state->token_refresh_lock->lock();
    // Another call may have refreshed while this one waited.
    if (!tokens.is_token_expired()) co_return stored();
    const auto held = tokens.refresh_token_of_sign_in();
    if (!held.second) co_return core::fail(kExpiredNoRefresh);
    auto refreshed =
        co_await refresh(call, held.first, *held.second, "Token refreshed successfully");
    if (!refreshed.ok()) co_return core::fail(refreshed.error());
    co_return Credentials{std::move(refreshed.value().access_token), held.first};
}

}  // namespace

std::string ws_endpoint_url(std::string_view base) { return std::string(base) + "/api/ws"; }

asio::awaitable<bool> heartbeat_give_up(network::WsClientSlot& slot,
                                        network::ConnectionStateLock& connection_state,
                                        platform::AppHandle& app,
                                        const infra::network::HeldJudgement& judge) {
    const connection_slot::Emptying dead_only{.whose = connection_slot::Whose::Held,
                                              .only_if = judge,
                                              .given_up = connection_slot::GivenUp::Leave,
                                              .report = connection_slot::Report::AfterLock,
                                              .connection_state = &connection_state,
                                              .app = &app};
    const auto given_up = co_await connection_slot::empty_slot(slot, dead_only);
    co_return given_up.kept;
}

asio::awaitable<core::Result<std::string>> connect(platform::AppHandlePtr app,
                                                   std::shared_ptr<state::AppState> state,
                                                   ConnectTuning tuning) {
    Call call{std::chrono::steady_clock::now(), std::move(app), std::move(state),
              std::move(tuning)};
    co_await call.set(ConnectionState::connecting());
    auto connect_guard = co_await call.state->connect_lock->lock();
    {
        auto slot = co_await call.state->ws_client->lock();
        if (*slot) {
            log()->debug("Already connected, skipping connection attempt");
            co_await call.set(ConnectionState::connected());
            co_return std::string("Already connected");
        }
    }
    auto token = co_await obtain_token(call);
    if (!token.ok()) co_return core::fail(token.error());

    const auto endpoint = call.endpoint();
    auto first = co_await attempt(call, endpoint, token.value().access_token);
    if (first.result.ok) {
        if (!co_await finish(call, first, token.value().sign_in, "Connection established in {}ms"))
            co_return core::fail(kSessionExpired);
        co_return std::string("Connected");
    }
    const auto& text = first.result.error;
    log()->error("WebSocket connection failed: {}", core::text::escape_controls(text));
    co_await call.set(ConnectionState::failed(text));
    // The refusal is judged by the handshake's HTTP status, not by the text.
    if (first.result.http_status == 403u) co_return co_await retry_after_forbidden(call);
    co_await call.set(ConnectionState::disconnected());
    log()->warn("Connection failed after {}ms", call.elapsed_ms());
    co_return core::fail(api_client::sanitize_error_message(text));
}

}  // namespace orvane::application::services::connection_service
