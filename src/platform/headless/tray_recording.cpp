/*
 * Stores one entry per icon id, holding the spec it was created with, its current menu and a count
 * of menu changes. Icons carry just their id and a reference to the tray, so set_menu on an icon
 * updates the tray's entry under the tray's mutex. Clicks go the other way, from the tray to the
 * handler in the stored spec.
 */
#include "platform/headless/tray_recording.hpp"

namespace orvane::platform::headless {

class RecordingTrayIcon final : public TrayIcon {
  public:
    RecordingTrayIcon(RecordingTray& tray, std::string id) : tray_(tray), id_(std::move(id)) {}
    const std::string& id() const override { return id_; }
    core::Result<void> set_menu(TrayMenuModel menu) override {
        std::lock_guard lock(tray_.mutex_);
        // A scripted failure leaves the current menu and the replacement count as they were.
        if (tray_.menu_failure_) return core::fail(*tray_.menu_failure_);
        // Dereferenced without a check because create_icon adds the entry before it hands out the
        // icon.
        auto& entry = tray_.entries_.find(id_)->second;
        entry.menu = std::move(menu);
        ++entry.replacements;
        return {};
    }

  private:
    // The tray outlives its icons: it holds the only long-lived references.
    RecordingTray& tray_;
    std::string id_;
};

bool RecordingTray::available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

std::string RecordingTray::unavailable_reason() const {
    std::lock_guard lock(mutex_);
    // The stored reason is hidden while the tray is available.
    return available_ ? std::string() : reason_;
}

core::Result<std::shared_ptr<TrayIcon>> RecordingTray::create_icon(TrayIconSpec spec) {
    std::lock_guard lock(mutex_);
    // A scripted failure is reported before a duplicate id. Neither stores anything, so the same
    // id can be tried again once the failure is lifted.
    if (create_failure_) return core::fail(*create_failure_);
    if (entries_.count(spec.id) != 0) return core::fail("tray icon " + spec.id + " exists already");
    auto icon = std::make_shared<RecordingTrayIcon>(*this, spec.id);
    // The id and the menu are copied before the spec is moved from. The spec keeps the first menu
    // while entry.menu follows later changes: after two successful set_menu calls, menu() gives
    // the second new menu, created() still shows the original, and the count has gone up by 2.
    const std::string id = spec.id;
    Entry entry;
    entry.menu = spec.menu;
    entry.spec = std::move(spec);
    entries_.emplace(id, std::move(entry));
    icons_.emplace(id, icon);
    return std::shared_ptr<TrayIcon>(icon);
}

// Shares ownership of the icon with the caller; an unknown id gives null.
std::shared_ptr<TrayIcon> RecordingTray::icon(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto found = icons_.find(id);
    return found == icons_.end() ? nullptr : found->second;
}

void RecordingTray::set_available(bool available, std::string reason) {
    std::lock_guard lock(mutex_);
    available_ = available;
    reason_ = std::move(reason);
}

void RecordingTray::set_create_failure(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    create_failure_ = std::move(text);
}

void RecordingTray::set_menu_failure(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    menu_failure_ = std::move(text);
}

std::optional<TrayIconSpec> RecordingTray::created(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return std::nullopt;
    return found->second.spec;
}

std::optional<TrayMenuModel> RecordingTray::menu(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return std::nullopt;
    return found->second.menu;
}

// An unknown id also gives 0, so use created() to tell it from an icon whose menu was not
// replaced.
std::size_t RecordingTray::menu_replacements(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    return found == entries_.end() ? 0 : found->second.replacements;
}

// False means only that the icon is unknown. The item id is passed on without being looked up in
// the menu, and an icon without a handler still answers true.
bool RecordingTray::click(std::string_view icon_id, const std::string& item_id) const {
    TrayMenuHandler handler;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(icon_id);
        if (found == entries_.end()) return false;
        // Copied so that the call below does not depend on the entry once the lock is gone.
        handler = found->second.spec.on_menu_event;
    }
    // Outside the lock: the handler may look the icon up again.
    if (handler) handler(item_id);
    return true;
}

}  // namespace orvane::platform::headless
