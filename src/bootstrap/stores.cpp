/*
 * Builds the bundle of stores the program starts with. The stores share one data folder and one
 * guard, and the four with a save to watch are tied to a common StoreSaves, through which a failed
 * save can later be told and retried. The REST client comes last, since its server address is read
 * from the loaded settings.
 */
#include "bootstrap/stores.hpp"

#include "api_client/api_client.hpp"
#include "core/fs/store_saves.hpp"
#include "core/logging/logging.hpp"
#include "history/history_storage.hpp"
#include "platform/credentials.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "settings/settings_storage.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace orvane::bootstrap::stores {

application::state::LoadedStores load_stores(const std::filesystem::path& data_dir,
                                             std::shared_ptr<platform::CredentialStore> credentials,
                                             core::fs::DataFolderGuard guard) {
    application::state::LoadedStores stores;
    stores.token_storage = std::make_shared<token_storage::TokenStorage>(
        data_dir, std::move(credentials), token_storage::TokenStorage::Clock{}, guard);
    stores.history = history::history_load(data_dir, guard);
    stores.settings = settings::SettingsStorage::load(data_dir, guard);
    stores.vocabulary = vocabulary::VocabularyStorage::load(data_dir, guard);
    stores.power_modes = power_mode::PowerModeStorage::load(data_dir, guard);
    // The names the page shows the unsaved stores by.
    stores.store_saves = std::make_shared<core::fs::StoreSaves>();
    // The token store is not among the watched ones: its trouble is told through on_keyring_lost
    // instead.
    core::fs::watch_store_saves(stores.store_saves, "settings", stores.settings);
    core::fs::watch_store_saves(stores.store_saves, "history", stores.history);
    core::fs::watch_store_saves(stores.store_saves, "vocabulary", stores.vocabulary);
    core::fs::watch_store_saves(stores.store_saves, "power_modes", stores.power_modes);
    // Takes the address from a snapshot of the settings, so the settings store must be loaded by
    // now.
    stores.api_client = std::make_shared<api_client::ApiClient>(stores.settings->get().server_url);
    if (stores.token_storage->has_token()) {
        static const auto log = core::logging::logger("orvane::bootstrap::app");
        log->info("Restoring stored token");
    }
    return stores;
}

}  // namespace orvane::bootstrap::stores
