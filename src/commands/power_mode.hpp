#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "power_mode/power_mode_records.hpp"

namespace orvane::power_mode {
class PowerModeStorage;
}
namespace orvane::platform {
class AppHandle;
}
namespace orvane::application::state {
struct AppState;
}

// Bodies of the power-mode commands. Answers are compact JSON text (records
// in declaration order); a failure's message is the rejection text,
// unchanged. The dispatcher decodes the arguments (`id`, `name`, `emoji`,
// `icon`, `config`) and answers null for the Result<void> ones.
namespace orvane::commands::power_mode {

using Storage = std::shared_ptr<::orvane::power_mode::PowerModeStorage>;

std::string get_power_modes(const Storage& storage);
// The mode or "null".
std::string get_power_mode(const Storage& storage, const std::string& id);
std::string get_active_power_mode(const Storage& storage);
core::Result<std::string> create_power_mode(const Storage& storage, std::string name,
                                            std::string emoji, std::optional<std::string> icon);
core::Result<std::string> update_power_mode(const Storage& storage,
                                            ::orvane::power_mode::PowerModeConfig config);
core::Result<void> delete_power_mode(const Storage& storage, const std::string& id);
core::Result<void> set_default_power_mode(const Storage& storage, const std::string& id);
core::Result<void> clear_default_power_mode(const Storage& storage);
// "true" or "false", the new value.
core::Result<std::string> toggle_power_mode_enabled(const Storage& storage, const std::string& id);

// Ends the running session and writes the user's settings back; then
// announces that no mode is active. The dispatcher runs it as a task.
core::Result<void> end_power_mode_session(application::state::AppState& state,
                                          platform::AppHandle& app);

// `get_active_window` and `get_apps`: compact JSON of the probe's answer and
// of the installed-application scan.
std::string get_active_window();
std::string get_apps();

}  // namespace orvane::commands::power_mode
