#pragma once

// The tray menu of `main-tray`: how it is built for the login state and the
// stored microphone, how it is rebuilt after the login state changed, and
// what each item does when it is clicked.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bootstrap/tray_menu.hpp"
#include "core/result.hpp"
#include "platform/tray.hpp"

namespace orvane::bootstrap::tray {

inline constexpr std::string_view main_tray_id = "main-tray";

inline constexpr std::string_view settings_item_id = "settings";
inline constexpr std::string_view login_item_id = "login";
inline constexpr std::string_view microphone_menu_id = "microphones";
inline constexpr std::string_view default_microphone_id = "mic:default";
inline constexpr std::string_view quit_item_id = "quit";

// Device items carry the device name after this prefix. It differs from the
// default item's id in every case: a device may be called "default" (ALSA
// lists one), and "mic:" + "default" would then be the default item.
inline constexpr std::string_view device_item_prefix = "mic:device:";
std::string device_item_id(std::string_view device_name);

// What a microphone item chooses: absent (the system default) for the
// default item, otherwise the device name. Nothing for any other id.
std::optional<std::optional<std::string>> microphone_choice(std::string_view item_id);

// The menu for the login state, with the device list of the recorder's
// capture host in the managed AppState (only the default item when there is
// none or the list cannot be read).
core::Result<platform::TrayMenuModel> build_tray_menu(platform::AppHandle& app, bool logged_in,
                                                      const settings::SettingsStorage& settings);

// Runs on the main thread with the id of the clicked item.
void handle_tray_menu_event(platform::AppHandle& app, std::string_view item_id);

// The TrayMenu the sign-in paths call: rebuilds the menu and installs it on
// the icon `main-tray` of `tray`.
class AppTrayMenu final : public TrayMenu {
  public:
    explicit AppTrayMenu(std::shared_ptr<platform::Tray> tray) : tray_(std::move(tray)) {}
    void refresh_tray_menu(platform::AppHandle& app, const token_storage::TokenStorage& tokens,
                           const settings::SettingsStorage& settings) override;

  private:
    std::shared_ptr<platform::Tray> tray_;
};

}  // namespace orvane::bootstrap::tray
