#pragma once

// The tray menu of `main-tray`: how it is built for the login state and the
// stored microphone, how it is rebuilt after the login state changed, and
// what each item does when it is clicked.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/services/tray_menu.hpp"
#include "audio/input_device_info.hpp"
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

// The menu for the login state, with the given microphones of the capture
// host (the system default among them has no item of its own).
core::Result<platform::TrayMenuModel> build_tray_menu(
    bool logged_in, const settings::SettingsStorage& settings,
    const std::vector<audio::InputDeviceInfo>& microphones);

// The microphones of the recorder's capture host in the managed AppState:
// none when there is no host or the list cannot be read. Reading probes the
// sound system, which takes a while and may never answer: never on the main
// thread.
std::vector<audio::InputDeviceInfo> list_microphones(platform::AppHandle& app);

// Runs on the main thread with the id of the clicked item.
void handle_tray_menu_event(platform::AppHandle& app, std::string_view item_id);

// The TrayMenu of `main-tray` on `tray`. Each refresh installs the menu for
// the login state at once, with the microphones last read, and reads them
// again on a thread of its own; a list that differs installs the menu again.
// So neither the setup on the main thread nor a sign-in waits for the sound
// system. The first read waits for the first page to load (or a refresh):
// the sound system's first probe is a tenth of a second of work that would
// otherwise compete with the web process's start.
class AppTrayMenu final : public application::services::TrayMenu {
  public:
    AppTrayMenu(std::shared_ptr<platform::Tray> tray, std::weak_ptr<platform::AppHandle> app);
    void refresh_tray_menu(platform::AppHandle& app, const token_storage::TokenStorage& tokens,
                           const settings::SettingsStorage& settings) override;
    // The first time: reads the microphones.
    void page_loaded() override;
    // Reads the microphones beside the caller (once more after the read
    // running, when one is) and installs the menu again when they changed.
    void read_microphones();

  private:
    struct Microphones;
    static void read_beside(std::shared_ptr<Microphones> microphones);

    std::shared_ptr<Microphones> microphones_;
};

}  // namespace orvane::bootstrap::tray
