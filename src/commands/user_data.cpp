/*
 * Reads account records through one shared template, read_record, which the public functions call
 * with a different client method each. It makes sure the token is loaded, sends the request, and
 * passes a failure through the authentication service before answering it.
 */
#include "commands/user_data.hpp"

#include "api_client/api_client.hpp"
#include "application/services/auth_service.hpp"
#include "application/state/app_state.hpp"

namespace orvane::commands::user {

namespace {

namespace asio = boost::asio;
namespace auth_service = application::services::auth_service;

// One pointer type for the client's parameterless reads; a const member function or one with
// parameters would not convert to it.
template <class Record>
using Read = asio::awaitable<core::Result<Record>> (api_client::ApiClient::*)();

// The app, state and tray are held by reference across suspensions, so the caller must keep them
// alive until the awaited result arrives.
template <class Record>
asio::awaitable<core::Result<Record>> read_record(platform::AppHandle& app, const State& state,
                                                  application::services::TrayMenu& tray,
                                                  Read<Record> read) {
    // Taken before the request and kept, so that a failure is settled against the sign-in the
    // request started with, not one made while it was in flight.
    const token_storage::SignIn sign_in = co_await auth_service::ensure_token_loaded(state);
    auto answer = co_await ((*state.api_client).*read)();
    if (answer.ok()) co_return answer;
    // The error text given to the caller is the one settle_rest_failure answers, not the client's
    // own.
    co_return core::fail(
        co_await auth_service::settle_rest_failure(app, state, tray, sign_in, answer.error()));
}

}  // namespace

asio::awaitable<core::Result<records::UserInfo>> get_user_profile(
    platform::AppHandle& app, const State& state, application::services::TrayMenu& tray) {
    co_return co_await read_record<records::UserInfo>(app, state, tray,
                                                      &api_client::ApiClient::get_user_info);
}

asio::awaitable<core::Result<records::QuotaInfo>> get_user_quota(
    platform::AppHandle& app, const State& state, application::services::TrayMenu& tray) {
    co_return co_await read_record<records::QuotaInfo>(app, state, tray,
                                                       &api_client::ApiClient::get_quota);
}

asio::awaitable<core::Result<records::AvailableModelsResponse>> get_available_models(
    platform::AppHandle& app, const State& state, application::services::TrayMenu& tray) {
    co_return co_await read_record<records::AvailableModelsResponse>(
        app, state, tray, &api_client::ApiClient::get_available_models);
}

asio::awaitable<core::Result<records::UserPreferenceResponse>> get_user_preferences(
    platform::AppHandle& app, const State& state, application::services::TrayMenu& tray) {
    co_return co_await read_record<records::UserPreferenceResponse>(
        app, state, tray, &api_client::ApiClient::get_preferences);
}

}  // namespace orvane::commands::user
