#pragma once

// Icons in the notification area, each with a menu of plain items, check
// items and submenus. A click on an item reaches the icon's handler as the
// item's id, on the main thread. Implementations: linux/tray_appindicator
// (StatusNotifierItem with its menu over dbusmenu) and headless/tray_recording
// (tests).

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/app_context.hpp"

namespace orvane::platform {

enum class TrayItemKind { Item, Check, Submenu };

struct TrayMenuItem {
    TrayItemKind kind = TrayItemKind::Item;
    // What the handler receives when the item is clicked. Submenu entries
    // carry one too, but a click on them is not reported.
    std::string id;
    std::string label;
    bool checked = false;                // check items only
    std::vector<TrayMenuItem> children;  // submenus only

    static TrayMenuItem item(std::string id, std::string label) {
        return {TrayItemKind::Item, std::move(id), std::move(label), false, {}};
    }
    static TrayMenuItem check(std::string id, std::string label, bool checked) {
        return {TrayItemKind::Check, std::move(id), std::move(label), checked, {}};
    }
    static TrayMenuItem submenu(std::string id, std::string label,
                                std::vector<TrayMenuItem> children) {
        return {TrayItemKind::Submenu, std::move(id), std::move(label), false, std::move(children)};
    }
    bool operator==(const TrayMenuItem&) const = default;
};

// The top-level entries, top to bottom. Every item is enabled.
using TrayMenuModel = std::vector<TrayMenuItem>;

// Called on the main thread with the id of the clicked item.
using TrayMenuHandler = std::function<void(const std::string& id)>;

struct TrayIconSpec {
    std::string id;
    RgbaImage icon;
    TrayMenuModel menu;
    // Open the menu on a left click too, not only on a right click.
    bool menu_on_left_click = true;
    TrayMenuHandler on_menu_event;
};

class TrayIcon {
  public:
    virtual ~TrayIcon() = default;
    virtual const std::string& id() const = 0;
    // Makes the icon show `menu`. Items that stay (same kind and id) stay the
    // same items for the desktop, so a menu opened before the change still
    // works; an equal menu changes nothing. Any thread: the change is applied
    // on the main thread, in the order of the calls.
    virtual core::Result<void> set_menu(TrayMenuModel menu) = 0;
};

class Tray {
  public:
    virtual ~Tray() = default;

    // Whether something on the desktop shows tray icons right now. Icons can
    // be created without one; they appear once a host turns up.
    virtual bool available() const = 0;
    // Why not, when available() is false.
    virtual std::string unavailable_reason() const = 0;

    // Creates and shows an icon; it stays registered under its id for the
    // life of the tray. Fails for an id that is taken. Main thread.
    virtual core::Result<std::shared_ptr<TrayIcon>> create_icon(TrayIconSpec spec) = 0;
    // The icon registered under `id`, or null. Any thread.
    virtual std::shared_ptr<TrayIcon> icon(std::string_view id) const = 0;
    // Takes every icon off the desktop and removes their files now, for a
    // process that is about to be replaced without running its destructors.
    // Main thread.
    virtual void leave() {}
};

// The tray of this platform (linux/tray_appindicator). Main thread, after the
// toolkit is initialised.
std::shared_ptr<Tray> make_tray();

}  // namespace orvane::platform
