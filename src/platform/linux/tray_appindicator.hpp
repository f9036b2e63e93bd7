#pragma once

// Tray icons as StatusNotifierItems (libayatana-appindicator), their menus
// GtkMenus that the indicator exports over dbusmenu. The icon image is written
// once as a PNG into a private folder of the user's runtime folder, which the
// item names as its icon theme path; the folder goes with the tray.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "platform/tray.hpp"

namespace orvane::platform::linux {

class AppIndicatorIcon;

class AppIndicatorTray final : public Tray {
  public:
    AppIndicatorTray() = default;
    ~AppIndicatorTray() override;
    AppIndicatorTray(const AppIndicatorTray&) = delete;
    AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

    // Asks the session bus whether a StatusNotifierWatcher is running.
    bool available() const override;
    std::string unavailable_reason() const override;
    core::Result<std::shared_ptr<TrayIcon>> create_icon(TrayIconSpec spec) override;
    std::shared_ptr<TrayIcon> icon(std::string_view id) const override;
    void leave() override;

    // The folder holding the icon images; empty until the first icon exists.
    std::filesystem::path image_dir() const;

  private:
    // Writes the image as <name>.png; false when it cannot be written.
    bool write_image(const RgbaImage& image, const std::string& name);

    mutable std::mutex mutex_;
    std::filesystem::path image_dir_;
    std::map<std::string, std::shared_ptr<AppIndicatorIcon>, std::less<>> icons_;
};

}  // namespace orvane::platform::linux
