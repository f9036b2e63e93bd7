#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "settings/settings_storage.hpp"

// Bodies of the settings commands. The dispatcher unpacks the arguments of
// the user interface (by their JSON keys) and answers null for the
// Result<void> ones; a failure's message is the rejection text, unchanged.
namespace orvane::commands::settings {

using Storage = std::shared_ptr<::orvane::settings::SettingsStorage>;

// `get_settings`: the whole record as compact JSON text, members in file order.
std::string get_settings(const Storage& storage);

core::Result<void> set_server_url(const Storage& storage, const std::string& url);
core::Result<void> set_asr_language(const Storage& storage, const std::string& language);
core::Result<void> set_ui_language(const Storage& storage, const std::string& language);
core::Result<void> set_recording_mode(const Storage& storage, const std::string& mode);
core::Result<void> set_auto_punctuation(const Storage& storage, bool enabled);
// The application handle the command also receives has no use on this platform.
core::Result<void> set_show_in_dock(const Storage& storage, bool enabled);
// `aiProvider`, `aiModel`, `asrProvider`: missing or null arrives as absent.
core::Result<void> set_provider_preferences(const Storage& storage,
                                            std::optional<std::string> ai_provider,
                                            std::optional<std::string> ai_model,
                                            std::optional<std::string> asr_provider);

}  // namespace orvane::commands::settings
