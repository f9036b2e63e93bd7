#include "bootstrap/main_tray.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "app_config/window_icon.hpp"
#include "application/state/app_state.hpp"
#include "bootstrap/tray.hpp"
#include "core/logging/logging.hpp"
#include "core/terminal/stderr_terminal.hpp"
#include "platform/tray.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::bootstrap {

core::Result<void> install_main_tray(const platform::AppHandlePtr& app,
                                     const application::state::AppState& state) {
    static const auto log = core::logging::logger("orvane::bootstrap::tray");
    const bool logged_in = state.token_storage->has_token();
    log->info("User logged in: {}", logged_in);

    // The microphones come once they are read, after the first page has
    // loaded (see AppTrayMenu): the main thread does not wait for the sound
    // system.
    auto menu = tray::build_tray_menu(logged_in, *state.settings, {});
    if (!menu.ok()) return core::fail(menu.error());

    // A tray managed before setup (a test's) wins; otherwise the desktop's own.
    auto backend = app->state<platform::Tray>();
    if (!backend) {
        backend = platform::make_tray();
        app->manage<platform::Tray>(backend);
    }
    if (!backend->available()) {
        // The icon registers by itself once a host appears.
        log->warn("Tray icon not shown yet: {}", backend->unavailable_reason());
        // Without the tray menu, quitting is left to a signal: say so to
        // whoever started the program from a terminal.
        if (core::terminal::stderr_is_terminal()) {
            const std::string line =
                "orvane: no tray host on this desktop, so no tray menu; quit with Ctrl+C here or "
                "kill " +
                std::to_string(::getpid()) + "\n";
            std::fputs(line.c_str(), stderr);
        }
    }

    platform::TrayIconSpec spec;
    spec.id = std::string(tray::main_tray_id);
    spec.icon = app_config::default_window_icon();
    spec.menu = std::move(menu).value();
    spec.menu_on_left_click = true;
    // The handler holds the handle weakly: the handle owns the tray, which
    // owns the handler.
    spec.on_menu_event = [weak = std::weak_ptr<platform::AppHandle>(app)](const std::string& id) {
        if (auto handle = weak.lock()) tray::handle_tray_menu_event(*handle, id);
    };
    if (auto created = backend->create_icon(std::move(spec)); !created.ok()) {
        return core::fail(created.error());
    }
    const auto menu_service = std::make_shared<tray::AppTrayMenu>(backend, app);
    app->manage<application::services::TrayMenu>(menu_service);
    return {};
}

}  // namespace orvane::bootstrap
