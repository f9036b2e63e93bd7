/*
 * Builds the tray menu from the login state, the stored microphone and a device list, and carries
 * out the clicks on it. Item ids join the two halves: the builder writes them and the click
 * handler reads them back. Device lists come from a detached thread, which shares one
 * mutex-guarded record with the menu object. A refresh installs a menu from the cached list, then
 * asks for a read; requests made during a read fold into one more round.
 */
#include "bootstrap/tray.hpp"

#include <mutex>
#include <thread>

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
    // Returns shared ownership, so the caller can go on using the host after the lock is gone,
    // even if the recorder is replaced meanwhile.
    return state->recorder->recorder ? state->recorder->recorder->host() : nullptr;
}

void show_settings(platform::AppHandle& app) {
    app.show_window(platform::settings_window_label);
    app.focus_window(platform::settings_window_label);
}

void change_microphone(platform::AppHandle& app, std::optional<std::string> device) {
    const auto state = app.state<application::state::AppState>();
    if (!state) return;
    // Rendered before the call below moves `device` away; the callback logs this copy.
    const auto shown = core::text::debug_optional(device);
    const bool changed = application::services::settings_service::switch_input_device_if_idle(
        *state, std::move(device), [&] { log()->info("Microphone changed to: {}", shown); });
    if (!changed) log()->warn("Cannot change microphone while recording");
}

}  // namespace

// The name goes in unescaped, as microphone_choice cuts off only the prefix: "USB: Mic" becomes
// "mic:device:USB: Mic" and comes back whole.
std::string device_item_id(std::string_view device_name) {
    std::string id(device_item_prefix);
    id += device_name;
    return id;
}

// The outer optional tells whether the id is a microphone item, the inner one whether it names a
// device. "mic:default" gives a set outer with an empty inner, "mic:device:USB" gives "USB", and
// "quit" gives an empty outer.
std::optional<std::optional<std::string>> microphone_choice(std::string_view item_id) {
    // The inner type is spelled out: a plain std::nullopt would empty the outer optional, and the
    // click would count as no microphone item.
    if (item_id == default_microphone_id) return std::optional<std::string>();
    // substr stops at the end of a shorter id, so "quit" is compared as it is and does not match.
    if (item_id.substr(0, device_item_prefix.size()) == device_item_prefix) {
        return std::optional<std::string>(std::string(item_id.substr(device_item_prefix.size())));
    }
    return std::nullopt;
}

core::Result<platform::TrayMenuModel> build_tray_menu(
    bool logged_in, const settings::SettingsStorage& settings,
    const std::vector<audio::InputDeviceInfo>& microphones) {
    using platform::TrayMenuItem;
    platform::TrayMenuModel menu;
    menu.push_back(TrayMenuItem::item(std::string(settings_item_id), "设置..."));
    if (!logged_in) menu.push_back(TrayMenuItem::item(std::string(login_item_id), "登录"));

    const std::optional<std::string> input_device = settings.get().input_device;
    std::vector<TrayMenuItem> items;
    items.push_back(TrayMenuItem::check(std::string(default_microphone_id), "默认麦克风",
                                        !input_device.has_value()));
    for (const auto& device : microphones) {
        // The system default is the default item.
        if (device.is_default) continue;
        // An empty optional equals no name, so with nothing stored the default item is the only
        // one checked.
        items.push_back(TrayMenuItem::check(device_item_id(device.name), device.name,
                                            input_device == device.name));
    }
    menu.push_back(
        TrayMenuItem::submenu(std::string(microphone_menu_id), "选择麦克风", std::move(items)));
    menu.push_back(TrayMenuItem::item(std::string(quit_item_id), "退出"));
    return menu;
}

namespace {

// A list that cannot be read leaves only the default item.
std::vector<audio::InputDeviceInfo> microphones_of(platform::AudioHost& host) {
    auto devices = audio::AudioRecorder::list_input_devices(host);
    return devices.ok() ? std::move(devices).value() : std::vector<audio::InputDeviceInfo>{};
}

}  // namespace

std::vector<audio::InputDeviceInfo> list_microphones(platform::AppHandle& app) {
    const auto host = capture_host(app);
    return host ? microphones_of(*host) : std::vector<audio::InputDeviceInfo>{};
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
        // The outer optional is set inside this branch; the inner one may still be empty, which
        // asks for the system default.
        change_microphone(app, std::move(*choice));
    }
}

// Owned jointly by the menu object and the reading thread, so either may end first. `mutex` guards
// the list and the three flags; the two weak pointers are set in the constructor, before a thread
// exists, and are not reassigned.
struct AppTrayMenu::Microphones {
    // Weak, as the application: a read that waits on the sound system must
    // not keep the icon on the bus after the program let it go.
    std::weak_ptr<platform::Tray> tray;
    std::weak_ptr<platform::AppHandle> app;
    std::mutex mutex;
    std::vector<audio::InputDeviceInfo> list;  // the last list read
    bool reading = false;
    bool read_again = false;  // a refresh came while a read was running
    bool read_once = false;   // a read has started
};

namespace {

// Failures end in a WARN and are not passed to the caller. A null `tray`, from an expired weak
// pointer, is treated like a missing icon.
void install_menu(platform::Tray* tray, bool logged_in, const settings::SettingsStorage& settings,
                  const std::vector<audio::InputDeviceInfo>& microphones) {
    auto menu = build_tray_menu(logged_in, settings, microphones);
    if (!menu.ok()) {
        log()->warn("Failed to rebuild tray menu: {}", menu.error());
        return;
    }
    const auto icon = tray ? tray->icon(main_tray_id) : nullptr;
    if (!icon) {
        log()->warn("Tray not found when refreshing menu");
        return;
    }
    if (auto installed = icon->set_menu(std::move(menu).value()); !installed.ok()) {
        log()->warn("Failed to refresh tray menu: {}", installed.error());
    }
}

}  // namespace

AppTrayMenu::AppTrayMenu(std::shared_ptr<platform::Tray> tray,
                         std::weak_ptr<platform::AppHandle> app)
    : microphones_(std::make_shared<Microphones>()) {
    microphones_->tray = std::move(tray);
    microphones_->app = std::move(app);
}

void AppTrayMenu::refresh_tray_menu(platform::AppHandle&, const token_storage::TokenStorage& tokens,
                                    const settings::SettingsStorage& settings) {
    std::vector<audio::InputDeviceInfo> known;
    {
        // Copied out under the lock, so that building and installing the menu does not hold up the
        // reading thread.
        std::lock_guard lock(microphones_->mutex);
        known = microphones_->list;
    }
    // The temporary shared_ptr from lock() lives until the call returns, which keeps the raw
    // pointer valid throughout.
    install_menu(microphones_->tray.lock().get(), tokens.has_token(), settings, known);
    read_microphones();
}

void AppTrayMenu::page_loaded() {
    {
        // The scope must close before read_microphones, which locks the same non-recursive mutex.
        std::lock_guard lock(microphones_->mutex);
        if (microphones_->read_once) return;
    }
    read_microphones();
}

void AppTrayMenu::read_microphones() {
    {
        std::lock_guard lock(microphones_->mutex);
        // One thread reads at a time. A request during its read leaves only a mark, so three such
        // requests still cause a single further round.
        if (microphones_->reading) {
            microphones_->read_again = true;
            return;
        }
        microphones_->reading = true;
        microphones_->read_once = true;
    }
    read_beside(microphones_);
}

void AppTrayMenu::read_beside(std::shared_ptr<Microphones> microphones) {
    // Detached: a sound system that never answers keeps this thread, and
    // nothing else. It holds the application only between reads.
    std::thread([microphones = std::move(microphones)] {
        // A refresh during a read installed the list known before it: the
        // read after it installs its list whatever it holds.
        bool install_anyway = false;
        for (;;) {
            std::shared_ptr<platform::AudioHost> host;
            // The strong pointer ends with this statement, so the slow read below holds the host
            // but not the application.
            if (const auto app = microphones->app.lock()) host = capture_host(*app);
            if (!host) break;
            // Read without the mutex: otherwise a refresh would wait for the sound system too.
            const auto list = microphones_of(*host);
            bool changed = false;
            bool again = false;
            {
                // Taking the mark and clearing `reading` must share one lock. A request before it
                // is seen here as `again`; one after it finds `reading` false and starts its own
                // thread. With two locks, a request in between could be lost.
                std::lock_guard lock(microphones->mutex);
                // A failed read yields an empty list, which counts as a change when devices were
                // known before.
                changed = list != microphones->list;
                microphones->list = list;
                again = microphones->read_again;
                microphones->read_again = false;
                if (!again) microphones->reading = false;
            }
            if (changed || install_anyway) {
                // The login state and settings are looked up after the read, since a sign-in may
                // have happened during it.
                const auto app = microphones->app.lock();
                const auto state = app ? app->state<application::state::AppState>() : nullptr;
                if (state)
                    install_menu(microphones->tray.lock().get(), state->token_storage->has_token(),
                                 *state->settings, list);
            }
            // Returns past the clean-up below: `reading` is already false, and a newer thread may
            // have set it again by now.
            if (!again) return;
            install_anyway = true;
        }
        // Reached only without a host. Clearing `reading` lets a later refresh try again; left
        // set, it would block further reads.
        std::lock_guard lock(microphones->mutex);
        microphones->reading = false;
        microphones->read_again = false;
    }).detach();
}

}  // namespace orvane::bootstrap::tray
