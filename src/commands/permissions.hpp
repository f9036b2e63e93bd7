#pragma once

// Bodies of the permission and restart commands. This platform asks for none
// of the three permissions separately and has no settings page to open for
// them, and restarting belongs to the process plugin: the answers are fixed.

#include <nlohmann/json.hpp>

#include "platform/app.hpp"

namespace orvane::commands::permissions {

// {"microphone": true, "accessibility": true, "input_monitoring": true}; no
// system query is made.
nlohmann::ordered_json check_permissions();

// Each logs its warning line and opens nothing.
void open_accessibility_settings();
void open_microphone_settings();
void open_input_monitoring_settings();

// Logs its warning and lets go of the handle; the program keeps running.
void restart_app(platform::AppHandlePtr app);

}  // namespace orvane::commands::permissions
