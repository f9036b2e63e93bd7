/*
 * Runs in a fixed order: make sure a token is loaded, send the update, then either settle the
 * failure or copy the answer into the local settings. The local settings are not touched until the
 * service has answered successfully.
 */
#include "commands/preferences.hpp"

#include "api_client/api_client.hpp"
#include "application/services/auth_service.hpp"
#include "application/state/app_state.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::commands::user {

namespace auth_service = application::services::auth_service;

boost::asio::awaitable<core::Result<records::UserPreferenceResponse>> update_user_preferences(
    platform::AppHandle& app, const application::state::AppState& state,
    application::services::TrayMenu& tray, std::optional<std::string> preferred_ai_provider,
    std::optional<std::string> preferred_ai_model,
    std::optional<std::string> preferred_asr_provider) {
    // Kept for the failure path, so that a rejection is settled against the sign-in this request
    // was made under.
    const token_storage::SignIn sign_in = co_await auth_service::ensure_token_loaded(state);

    records::UserPreferenceUpdate update;
    update.preferred_ai_provider = std::move(preferred_ai_provider);
    update.preferred_ai_model = std::move(preferred_ai_model);
    update.preferred_asr_provider = std::move(preferred_asr_provider);
    auto answer = co_await state.api_client->update_preferences(update);
    if (!answer.ok()) {
        // Settling is awaited first, because its result is the error text the caller receives.
        co_return core::fail(
            co_await auth_service::settle_rest_failure(app, state, tray, sign_in, answer.error()));
    }

    // The service's view wins over what was asked for.
    const records::UserPreferenceResponse& saved = answer.value();
    settings::SettingsStorage& local = *state.settings;
    // These read through a reference into the answer, so it must stay intact until all three
    // setters have run.
    local.set_preferred_ai_provider(saved.preferred_ai_provider);
    local.set_preferred_ai_model(saved.preferred_ai_model);
    local.set_preferred_asr_provider(saved.preferred_asr_provider);
    co_return answer;
}

}  // namespace orvane::commands::user
