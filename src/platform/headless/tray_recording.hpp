#pragma once

// A tray for tests: icons live in memory, every menu installed on them is
// kept, and a click is simulated by calling the icon's handler with an id.
// Creating icons and installing menus can be made to fail.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"

namespace orvane::platform::headless {

class RecordingTray final : public Tray {
  public:
    bool available() const override;
    std::string unavailable_reason() const override;
    core::Result<std::shared_ptr<TrayIcon>> create_icon(TrayIconSpec spec) override;
    std::shared_ptr<TrayIcon> icon(std::string_view id) const override;

    // Test controls.
    void set_available(bool available, std::string reason = {});
    void set_create_failure(std::optional<std::string> text);
    void set_menu_failure(std::optional<std::string> text);

    // What the icon was created with (its menu as created), if it exists.
    std::optional<TrayIconSpec> created(std::string_view id) const;
    // The menu the icon shows now.
    std::optional<TrayMenuModel> menu(std::string_view id) const;
    // How many menus were installed after creation.
    std::size_t menu_replacements(std::string_view id) const;
    // Delivers a click on the item `item_id` to the icon's handler, as the
    // main thread would. false when there is no such icon.
    bool click(std::string_view icon_id, const std::string& item_id) const;

    struct Entry {
        TrayIconSpec spec;
        TrayMenuModel menu;
        std::size_t replacements = 0;
    };

  private:
    friend class RecordingTrayIcon;
    mutable std::mutex mutex_;
    bool available_ = true;
    std::string reason_;
    std::optional<std::string> create_failure_;
    std::optional<std::string> menu_failure_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::map<std::string, std::shared_ptr<TrayIcon>, std::less<>> icons_;
};

}  // namespace orvane::platform::headless
