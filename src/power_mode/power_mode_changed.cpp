#include "power_mode/power_mode_changed.hpp"

#include "events/event_names.hpp"
#include "platform/app.hpp"

namespace orvane::power_mode {

void emit_power_mode_changed(platform::AppHandle& app,
                             const std::optional<std::string>& config_id) {
    try {
        (void)app.emit(events::names::power_mode_changed,
                       config_id ? nlohmann::json(*config_id) : nlohmann::json(nullptr));
    } catch (...) {
        // Announcements never change what the caller does next.
    }
}

}  // namespace orvane::power_mode
