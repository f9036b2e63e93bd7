#pragma once

// The tray menu as the sign-in paths see it: after every login, registration,
// logout and rejected credentials the menu is rebuilt for the current login
// state. The real tray implements this; HeadlessTrayMenu records the calls.

#include <atomic>
#include <cstddef>

namespace orvane::platform {
class AppHandle;
}
namespace orvane::token_storage {
class TokenStorage;
}
namespace orvane::settings {
class SettingsStorage;
}

namespace orvane::application::services {

class TrayMenu {
  public:
    virtual ~TrayMenu() = default;
    // Rebuilds the menu and installs it on the tray icon; failures are logged
    // by the implementation, never reported.
    virtual void refresh_tray_menu(platform::AppHandle& app,
                                   const token_storage::TokenStorage& tokens,
                                   const settings::SettingsStorage& settings) = 0;
    // A window's page has loaded: what the menu lists beside the login state
    // may be read now (the start-up has no more need of the machine).
    virtual void page_loaded() {}
};

// For tests and runs without a tray: counts the refreshes and remembers the
// login state each one saw.
class HeadlessTrayMenu final : public TrayMenu {
  public:
    void refresh_tray_menu(platform::AppHandle& app, const token_storage::TokenStorage& tokens,
                           const settings::SettingsStorage& settings) override;
    std::size_t refresh_count() const { return refreshes_.load(); }
    bool last_saw_token() const { return last_saw_token_.load(); }

  private:
    std::atomic<std::size_t> refreshes_{0};
    std::atomic<bool> last_saw_token_{false};
};

}  // namespace orvane::application::services
