/*
 * Forwards the settings calls of the user interface to the shared storage and adds no check of its
 * own. The setters for text hand back the storage's result, so a refusal reaches the caller as it
 * was worded there, while the two switches and the provider preferences answer success once the
 * storage call returns.
 */
#include "commands/settings.hpp"

#include "core/json/writer.hpp"

namespace orvane::commands::settings {

std::string get_settings(const Storage& storage) {
    return core::json::write_compact(storage->get());
}

core::Result<void> set_server_url(const Storage& storage, const std::string& url) {
    return storage->set_server_url(url);
}

core::Result<void> set_asr_language(const Storage& storage, const std::string& language) {
    return storage->set_asr_language(language);
}

core::Result<void> set_ui_language(const Storage& storage, const std::string& language) {
    return storage->set_ui_language(language);
}

core::Result<void> set_recording_mode(const Storage& storage, const std::string& mode) {
    return storage->set_recording_mode(mode);
}

core::Result<void> set_auto_punctuation(const Storage& storage, bool enabled) {
    storage->set_auto_punctuation(enabled);
    return {};
}

core::Result<void> set_show_in_dock(const Storage& storage, bool enabled) {
    storage->set_show_in_dock(enabled);
    return {};
}

core::Result<void> set_provider_preferences(const Storage& storage,
                                            std::optional<std::string> ai_provider,
                                            std::optional<std::string> ai_model,
                                            std::optional<std::string> asr_provider) {
    // The optionals were taken by value and are moved on; an absent one is passed as absent, not
    // turned into an empty text.
    storage->set_provider_preferences(std::move(ai_provider), std::move(ai_model),
                                      std::move(asr_provider));
    return {};
}

}  // namespace orvane::commands::settings
