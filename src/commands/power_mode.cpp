/*
 * Forwards each command to the power mode store or the active window probes and turns what comes
 * back into compact JSON text, passing store errors on unchanged. Ending a session is the one
 * command that reaches further: it takes the saved settings out of the store, has them restored
 * through the recorder sync service, and only then tells the windows.
 */
#include "commands/power_mode.hpp"

#include "active_window/active_window.hpp"
#include "active_window/installed_apps.hpp"
#include "application/services/recorder_sync.hpp"
#include "application/state/app_state.hpp"
#include "core/json/writer.hpp"
#include "core/logging/logging.hpp"
#include "events/emit.hpp"
#include "power_mode/power_mode_storage.hpp"

namespace orvane::commands::power_mode {
namespace {

using ::orvane::power_mode::PowerModeConfig;

// Shared by the lookup by id and the lookup of the active mode, so both write a missing mode as
// JSON null instead of failing.
std::string write_optional(const std::optional<PowerModeConfig>& config) {
    return core::json::write_compact(config);
}

}  // namespace

std::string get_power_modes(const Storage& storage) {
    return core::json::write_compact(storage->get_all());
}

std::string get_power_mode(const Storage& storage, const std::string& id) {
    // An unknown id is therefore a successful answer here, whereas update and toggle can reject.
    return write_optional(storage->get_by_id(id));
}

std::string get_active_power_mode(const Storage& storage) {
    return write_optional(storage->active_config());
}

core::Result<std::string> create_power_mode(const Storage& storage, std::string name,
                                            std::string emoji, std::optional<std::string> icon) {
    auto created = storage->create(std::move(name), std::move(emoji), std::move(icon));
    if (!created) return core::fail(created.error());
    return core::json::write_compact(created.value());
}

core::Result<std::string> update_power_mode(const Storage& storage, PowerModeConfig config) {
    auto updated = storage->update(std::move(config));
    if (!updated) return core::fail(updated.error());
    return core::json::write_compact(updated.value());
}

core::Result<void> delete_power_mode(const Storage& storage, const std::string& id) {
    return storage->remove(id);
}

core::Result<void> set_default_power_mode(const Storage& storage, const std::string& id) {
    return storage->set_default(id);
}

core::Result<void> clear_default_power_mode(const Storage& storage) {
    storage->clear_default();
    // clear_default gives back nothing to check, so this command has no error of its own to
    // report.
    return {};
}

core::Result<std::string> toggle_power_mode_enabled(const Storage& storage, const std::string& id) {
    auto toggled = storage->toggle_enabled(id);
    if (!toggled) return core::fail(toggled.error());
    // The two literals are already valid JSON text, so no writer is needed.
    return std::string(toggled.value() ? "true" : "false");
}

core::Result<void> end_power_mode_session(application::state::AppState& state,
                                          platform::AppHandle& app) {
    static const auto log = core::logging::logger("orvane::commands::power_mode");
    // Yields the settings kept for the session; an empty result means no session was running, and
    // nothing is restored or announced.
    auto saved = state.power_modes->end_session();
    if (!saved) return core::fail("No active power mode session");
    // A failed restore returns its own error here, before the event and the log line, so neither
    // reports a restoration that did not happen.
    if (auto restored =
            application::services::recorder_sync::restore_original_settings(state, *saved);
        !restored)
        return restored;
    // The empty value tells listeners that no mode is active.
    events::emit_power_mode_changed(app, std::nullopt);
    log->info("Ended power mode session, restored original settings");
    return {};
}

std::string get_active_window() {
    return core::json::write_compact(active_window::read_active_window());
}

std::string get_apps() { return core::json::write_compact(active_window::scan_installed_apps()); }

}  // namespace orvane::commands::power_mode
