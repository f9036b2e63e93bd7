#include "bootstrap/tray.hpp"

#include <mutex>

#include "application/services/settings_service.hpp"
#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"
#include "core/logging/logging.hpp"
#include "core/text/escape.hpp"
#include "platform/app.hpp"
#include "settings/settings_storage.hpp"
#include "token_storage/token_storage.hpp"

namespace orvane::bootstrap::tray {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::bootstrap::tray");
    return logger;
}

// The capture host of the current recorder. The slot's mutex is held only
// to copy the pointer: a recording start holds it for up to 2 s.
std::shared_ptr<platform::AudioHost> capture_host(platform::AppHandle& app) {
    const auto state = app.state<application::state::AppState>();
    if (!state || !state->recorder) return nullptr;
    std::lock_guard lock(state->recorder->mutex);
    return state->recorder->recorder ? state->recorder->recorder->host() : nullptr;
}

void show_settings(platform::AppHandle& app) {
    app.show_window(platform::settings_window_label);
    app.focus_window(platform::settings_window_label);
}

void change_microphone(platform::AppHandle& app, std::optional<std::string> device) {
    const auto state = app.state<application::state::AppState>();
    if (!state) return;
    const auto shown = core::text::debug_optional(device);
    const bool changed = application::services::settings_service::switch_input_device_if_idle(
        *state, std::move(device), [&] { log()->info("Microphone changed to: {}", shown); });
    if (!changed) log()->warn("Cannot change microphone while recording");
}

}  // namespace

std::string device_item_id(std::string_view device_name) {
    std::string id(device_item_prefix);
    id += device_name;
    return id;
}

std::optional<std::optional<std::string>> microphone_choice(std::string_view item_id) {
    if (item_id == default_microphone_id) return std::optional<std::string>();
    if (item_id.substr(0, device_item_prefix.size()) == device_item_prefix) {
        return std::optional<std::string>(std::string(item_id.substr(device_item_prefix.size())));
    }
    return std::nullopt;
}

core::Result<platform::TrayMenuModel> build_tray_menu(platform::AppHandle& app, bool logged_in,
                                                      const settings::SettingsStorage& settings) {
    using platform::TrayMenuItem;
    platform::TrayMenuModel menu;
    menu.push_back(TrayMenuItem::item(std::string(settings_item_id), "设置..."));
    if (!logged_in) menu.push_back(TrayMenuItem::item(std::string(login_item_id), "登录"));

    const std::optional<std::string> input_device = settings.get().input_device;
    std::vector<TrayMenuItem> microphones;
    microphones.push_back(TrayMenuItem::check(std::string(default_microphone_id), "默认麦克风",
                                              !input_device.has_value()));
    // A list that cannot be read leaves only the default item.
    if (const auto host = capture_host(app)) {
        if (auto devices = audio::AudioRecorder::list_input_devices(*host); devices.ok()) {
            for (const auto& device : devices.value()) {
                // The system default is the default item.
                if (device.is_default) continue;
                microphones.push_back(TrayMenuItem::check(device_item_id(device.name), device.name,
                                                          input_device == device.name));
            }
        }
    }
    menu.push_back(TrayMenuItem::submenu(std::string(microphone_menu_id), "选择麦克风",
                                         std::move(microphones)));
    menu.push_back(TrayMenuItem::item(std::string(quit_item_id), "退出"));
    return menu;
}

void handle_tray_menu_event(platform::AppHandle& app, std::string_view item_id) {
    if (item_id == settings_item_id) {
        if (app.has_window(platform::settings_window_label)) show_settings(app);
    } else if (item_id == login_item_id) {
        if (app.has_window(platform::settings_window_label)) {
            show_settings(app);
            app.emit("navigate", "login");
        }
    } else if (item_id == quit_item_id) {
        app.request_exit(0);
    } else if (auto choice = microphone_choice(item_id)) {
        change_microphone(app, std::move(*choice));
    }
}

void AppTrayMenu::refresh_tray_menu(platform::AppHandle& app,
                                    const token_storage::TokenStorage& tokens,
                                    const settings::SettingsStorage& settings) {
    const bool logged_in = tokens.has_token();
    auto menu = build_tray_menu(app, logged_in, settings);
    if (!menu.ok()) {
        log()->warn("Failed to rebuild tray menu: {}", menu.error());
        return;
    }
    const auto icon = tray_ ? tray_->icon(main_tray_id) : nullptr;
    if (!icon) {
        log()->warn("Tray not found when refreshing menu");
        return;
    }
    if (auto installed = icon->set_menu(std::move(menu).value()); !installed.ok()) {
        log()->warn("Failed to refresh tray menu: {}", installed.error());
    }
}

}  // namespace orvane::bootstrap::tray
