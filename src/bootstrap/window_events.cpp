/*
 * Sorts window events by kind first and by window second, keeping the settings window alive so
 * that the tray can show it again.
 */
#include "bootstrap/window_events.hpp"

#include "application/services/tray_menu.hpp"

namespace orvane::bootstrap::window_events {

void on_window_event(platform::AppHandle& app, std::string_view label,
                     platform::WindowEvent& event) {
    if (event.kind() == platform::WindowEventKind::PageLoaded) {
        if (const auto tray = app.state<application::services::TrayMenu>()) tray->page_loaded();
        return;
    }
    if (label != platform::settings_window_label) return;
    if (event.kind() != platform::WindowEventKind::CloseRequested) return;
    // Cancelled before the hide, so the window survives even when hiding fails.
    event.prevent_close();
    (void)app.hide_window(label);
}

}  // namespace orvane::bootstrap::window_events
