/*
 * Stands in where no tray exists: a refresh builds no menu and touches neither the application
 * handle nor the settings.
 */
#include "application/services/tray_menu.hpp"

#include "token_storage/token_storage.hpp"

namespace orvane::application::services {

void HeadlessTrayMenu::refresh_tray_menu(platform::AppHandle&,
                                         const token_storage::TokenStorage& tokens,
                                         const settings::SettingsStorage&) {
    // Stored before the count rises, so whoever sees the new count also sees this refresh's login
    // state or a later one.
    last_saw_token_.store(tokens.has_token());
    refreshes_.fetch_add(1);
}

}  // namespace orvane::application::services
