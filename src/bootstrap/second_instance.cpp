/*
 * Brings the running instance's settings window forward on a later launch, showing it before
 * asking for focus. If that window does not exist, the launch is only logged.
 */
#include "bootstrap/second_instance.hpp"

#include "core/logging/logging.hpp"

namespace orvane::bootstrap::second_instance {

void on_second_instance(platform::AppHandle& app, const std::vector<std::string>&,
                        const std::string&) {
    static const auto log = core::logging::logger("orvane::bootstrap::app");
    log->info("Second instance detected, focusing existing window");
    if (!app.has_window(platform::settings_window_label)) return;
    (void)app.show_window(platform::settings_window_label);
    (void)app.focus_window(platform::settings_window_label);
}

}  // namespace orvane::bootstrap::second_instance
