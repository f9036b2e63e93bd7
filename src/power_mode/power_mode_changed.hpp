#pragma once

#include <optional>
#include <string>

namespace orvane::platform {
class AppHandle;
}

namespace orvane::power_mode {

// `power-mode-changed` to every window: the id of the mode now in force, or
// null when none is. A refused or failing emit is dropped.
void emit_power_mode_changed(platform::AppHandle& app, const std::optional<std::string>& config_id);

}  // namespace orvane::power_mode
