/*
 * Runs one exchange with the service: the whole local list goes out with the last sync time, and
 * the answer is merged into the store. A failed request returns before the store is touched.
 */
#include "commands/vocabulary_sync.hpp"

#include "api_client/api_client.hpp"
#include "application/services/auth_service.hpp"
#include "application/state/app_state.hpp"
#include "vocabulary/vocabulary_records.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace orvane::commands::vocabulary {

namespace voc = ::orvane::vocabulary;
namespace auth = application::services::auth_service;

boost::asio::awaitable<core::Result<nlohmann::json>> sync_vocabulary(
    platform::AppHandle& app, const application::state::AppState& state,
    application::services::TrayMenu& tray) {
    const token_storage::SignIn sign_in = co_await auth::ensure_token_loaded(state);

    voc::VocabularyStorage& store = *state.vocabulary;
    voc::VocabularySyncRequest request;
    // A copy of the list at this moment; an edit made while the request is in flight is not part
    // of it.
    request.local_changes = voc::vocabulary_entry_to_api(store.get_all());
    request.last_sync_time = store.load_sync_time();

    // No store lock is held while the request is in flight.
    auto answer = co_await state.api_client->sync_vocabulary<voc::VocabularySyncResponse>(request);
    if (!answer.ok())
        co_return core::fail(
            co_await auth::settle_rest_failure(app, state, tray, sign_in, answer.error()));

    const voc::VocabularySyncResponse& response = answer.value();
    // Merged before the time is saved: if the merge throws, the older time stays and the next sync
    // covers the same span again.
    store.apply_sync_result(response.server_changes, response.deleted_ids);
    store.save_sync_time(response.sync_time);

    nlohmann::json result = nlohmann::json::object();
    // Counted after the merge, so the service's additions and deletions are included.
    result["count"] = store.count();
    result["success"] = true;
    result["sync_time"] = response.sync_time;
    co_return result;
}

}  // namespace orvane::commands::vocabulary
