#pragma once

// The stores of a start-up, loaded from the data folder in the order they read
// their files and write their log lines: token store, history, settings,
// vocabulary, power modes; then the REST client for the settings' server.

#include <filesystem>
#include <memory>

#include "application/state/app_state.hpp"
#include "core/fs/leftovers.hpp"

namespace orvane::platform {
class CredentialStore;
}

namespace orvane::bootstrap::stores {

// Each store is complete before the next one starts. With a cached access
// token, logs "Restoring stored token"; the REST client still starts without
// one (the first user command hands it over). `guard` tells the stores
// whether this process holds the data folder's single-instance guard, which
// decides which leftovers of crashed saves they may remove.
application::state::LoadedStores load_stores(const std::filesystem::path& data_dir,
                                             std::shared_ptr<platform::CredentialStore> credentials,
                                             core::fs::DataFolderGuard guard);

}  // namespace orvane::bootstrap::stores
