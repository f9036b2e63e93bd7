#pragma once

#include <memory>

namespace orvane::platform {
class AppHandle;
}
namespace orvane::settings {
class SettingsStorage;
}

namespace orvane::commands::settings {

// `set_show_text_in_floating_window`: stores the setting, then tells every window
// with `floating-text-visibility-changed`. Never fails: a settings file that
// cannot be written is only logged by the store, and the event goes out anyway.
// The dispatcher answers null.
void set_show_text_in_floating_window(platform::AppHandle& app,
                                      const std::shared_ptr<::orvane::settings::SettingsStorage>& storage,
                                      bool enabled);

}  // namespace orvane::commands::settings
