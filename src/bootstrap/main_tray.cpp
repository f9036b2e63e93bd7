#include "bootstrap/main_tray.hpp"

#include "application/state/app_state.hpp"
#include "bootstrap/tray_menu.hpp"
#include "core/logging/logging.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::bootstrap {

// Until the notification-area icon exists the menu is only recorded.
core::Result<void> install_main_tray(const platform::AppHandlePtr& app,
                                     const application::state::AppState& state) {
    static const auto log = core::logging::logger("orvane::bootstrap::tray");
    log->info("User logged in: {}", state.token_storage->has_token());
    app->manage<TrayMenu>(std::make_shared<HeadlessTrayMenu>());
    return {};
}

}  // namespace orvane::bootstrap
