/*
 * Writes the flag to the settings store before sending the event, so a window that reads the
 * setting on receiving the event finds the new value.
 */
#include "commands/floating_text.hpp"

#include "events/emit.hpp"
#include "settings/settings_storage.hpp"

namespace orvane::commands::settings {

void set_show_text_in_floating_window(platform::AppHandle& app,
                                      const std::shared_ptr<::orvane::settings::SettingsStorage>& storage,
                                      bool enabled) {
    storage->set_show_text_in_floating_window(enabled);
    events::emit_floating_text_visibility_changed(app, enabled);
}

}  // namespace orvane::commands::settings
