/*
 * Assembles application state for tests in two steps: folder_stores or service_stores fills a
 * LoadedStores, and make_app_state turns that, with an optional audio host and text inserter, into
 * an AppState. The first loads everything through the bootstrap loader; the second puts the stores
 * together one by one around a given server URL.
 */
#include "support/app_state_builder.hpp"

#include <gtest/gtest.h>

#include "api_client/api_client.hpp"
#include "bootstrap/stores.hpp"
#include "core/fs/leftovers.hpp"
#include "history/history_storage.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "settings/settings_storage.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace orvane::testing {

namespace st = application::state;

std::shared_ptr<st::AppState> make_app_state(AppStateOptions options) {
    st::AppState::RecorderFactory make_recorder;
    // Without a host the factory stays an empty std::function. The lambda captures its own copies
    // of the host pointer and config, so it stays valid after options is gone.
    if (options.host)
        make_recorder = [host = options.host, config = options.recorder] {
            return std::make_shared<audio::AudioRecorder>(config, host);
        };
    st::AppState::TextInputFactory make_inserter;
    // Each call hands out the same inserter, so the test can keep inspecting the object it passed
    // in.
    if (options.inserter) make_inserter = [inserter = options.inserter] { return inserter; };
    return st::AppState::build(std::move(options.stores), make_recorder, make_inserter);
}

st::LoadedStores folder_stores(const std::filesystem::path& folder,
                               std::shared_ptr<platform::CredentialStore> credentials) {
    if (!credentials) credentials = std::make_shared<platform::headless::MemoryCredentialStore>();
    return bootstrap::stores::load_stores(folder, std::move(credentials),
                                          core::fs::DataFolderGuard::Held);
}

st::LoadedStores service_stores(const std::filesystem::path& folder, const std::string& base_url,
                                bool signed_in) {
    st::LoadedStores stores;
    stores.settings = settings::SettingsStorage::load(folder);
    // EXPECT_TRUE records a failure but carries on, so the stores are still returned when the URL
    // is refused.
    EXPECT_TRUE(stores.settings->set_server_url(base_url).ok()) << base_url;
    // Each call creates its own memory credential store, so tokens saved here do not reach stores
    // built by another call.
    stores.token_storage = std::make_shared<token_storage::TokenStorage>(
        folder, std::make_shared<platform::headless::MemoryCredentialStore>());
    if (signed_in)
        stores.token_storage->save_tokens(kTestAccessToken, kTestRefreshToken, kTestEmail);
    stores.api_client = std::make_shared<api_client::ApiClient>(base_url);
    stores.history = history::history_load(folder);
    stores.vocabulary = vocabulary::VocabularyStorage::load(folder);
    stores.power_modes = power_mode::PowerModeStorage::load(folder);
    return stores;
}

}  // namespace orvane::testing
