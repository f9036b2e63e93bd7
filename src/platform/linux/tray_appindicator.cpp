#include "platform/linux/tray_appindicator.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <system_error>

#include "core/logging/logging.hpp"

namespace orvane::platform::linux {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::platform::linux::tray");
    return logger;
}

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
// Shown when the program's own image could not be written.
constexpr const char* fallback_icon_name = "audio-input-microphone";

// A file and icon name from an icon id: letters, digits, '-' and '_' only.
std::string image_name(std::string_view id) {
    std::string name;
    for (const char c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return name.empty() ? std::string("tray") : name;
}

std::string take_message(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

class AppIndicatorIcon final : public TrayIcon,
                               public std::enable_shared_from_this<AppIndicatorIcon> {
  public:
    AppIndicatorIcon(std::string id, TrayMenuHandler handler)
        : id_(std::move(id)), handler_(std::move(handler)) {}
    ~AppIndicatorIcon() override {
        if (indicator_) g_object_unref(indicator_);
        if (menu_) {
            gtk_widget_destroy(menu_);
            g_object_unref(menu_);
        }
    }

    const std::string& id() const override { return id_; }

    core::Result<void> set_menu(TrayMenuModel menu) override {
        struct Job {
            std::weak_ptr<AppIndicatorIcon> icon;
            TrayMenuModel menu;
        };
        // Always through the main loop's queue, even from the main thread, so
        // that menus are installed in the order they were handed in.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* job = static_cast<Job*>(data);
                if (auto icon = job->icon.lock()) icon->install_menu(job->menu);
                return G_SOURCE_REMOVE;
            },
            new Job{weak_from_this(), std::move(menu)},
            [](gpointer data) { delete static_cast<Job*>(data); });
        return {};
    }

    // Main thread.
    void attach(AppIndicator* indicator) { indicator_ = indicator; }
    void hide() {
        if (indicator_) app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    }
    // Shows `model`. A menu already shown is changed in place: the items
    // that stay keep their widgets, and with them the ids a panel holds, so
    // a menu it opened before still reaches the program when clicked; a
    // model equal to what is shown changes nothing on the bus.
    void install_menu(const TrayMenuModel& model) {
        if (menu_) {
            update(menu_, model_, model);
        } else {
            GtkWidget* menu = build(model);
            g_object_ref_sink(menu);
            // dbusmenu exports only widgets that are shown.
            gtk_widget_show_all(menu);
            app_indicator_set_menu(indicator_, GTK_MENU(menu));
            menu_ = menu;
        }
        model_ = model;
    }

  private:
    struct ItemRef {
        std::weak_ptr<AppIndicatorIcon> icon;
        std::string id;
    };

    static void on_activate(GtkMenuItem*, gpointer data) {
        const auto* ref = static_cast<const ItemRef*>(data);
        if (auto icon = ref->icon.lock()) {
            if (icon->handler_) icon->handler_(ref->id);
        }
    }

    GtkWidget* build(const std::vector<TrayMenuItem>& items) {
        GtkWidget* menu = gtk_menu_new();
        for (const auto& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), make_item(item));
        return menu;
    }

    GtkWidget* make_item(const TrayMenuItem& item) {
        // Labels are taken as they are: an underscore in a device name is
        // no mnemonic.
        GtkWidget* widget = nullptr;
        switch (item.kind) {
            case TrayItemKind::Item:
                widget = gtk_menu_item_new_with_label(item.label.c_str());
                break;
            case TrayItemKind::Check:
                widget = gtk_check_menu_item_new_with_label(item.label.c_str());
                // Before the handler is connected: setting the tick
                // activates the item.
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
                break;
            case TrayItemKind::Submenu:
                widget = gtk_menu_item_new_with_label(item.label.c_str());
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build(item.children));
                break;
        }
        if (item.kind != TrayItemKind::Submenu) {
            g_signal_connect_data(
                widget, "activate", G_CALLBACK(on_activate), new ItemRef{weak_from_this(), item.id},
                [](gpointer data, GClosure*) { delete static_cast<ItemRef*>(data); },
                GConnectFlags(0));
        }
        return widget;
    }

    static bool same_item(const TrayMenuItem& a, const TrayMenuItem& b) {
        return a.kind == b.kind && a.id == b.id;
    }

    // Turns `menu`, built from `was`, into one showing `now`. An item of
    // `was` whose kind and id come again later in `now` keeps its widget
    // (its label and tick brought up to date); the others go, and the new
    // ones are inserted where `now` has them.
    void update(GtkWidget* menu, const std::vector<TrayMenuItem>& was,
                const std::vector<TrayMenuItem>& now) {
        std::vector<GtkWidget*> widgets;
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* node = children; node; node = node->next)
            widgets.push_back(GTK_WIDGET(node->data));
        g_list_free(children);
        if (widgets.size() != was.size()) {
            // Not the menu `was` describes: every item is made anew.
            for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
            for (const auto& item : now) insert(menu, item, -1);
            return;
        }
        std::size_t i = 0;
        std::size_t j = 0;
        int position = 0;
        const auto comes_later = [&](const TrayMenuItem& item) {
            for (std::size_t k = j; k < now.size(); ++k)
                if (same_item(item, now[k])) return true;
            return false;
        };
        while (i < was.size() || j < now.size()) {
            if (i < was.size() && j < now.size() && same_item(was[i], now[j])) {
                refresh(widgets[i], was[i], now[j]);
                ++i;
                ++j;
                ++position;
            } else if (i < was.size() && !comes_later(was[i])) {
                gtk_widget_destroy(widgets[i]);
                ++i;
            } else {
                insert(menu, now[j], position);
                ++j;
                ++position;
            }
        }
    }

    void insert(GtkWidget* menu, const TrayMenuItem& item, int position) {
        GtkWidget* widget = make_item(item);
        // dbusmenu exports only widgets that are shown.
        gtk_widget_show_all(widget);
        gtk_menu_shell_insert(GTK_MENU_SHELL(menu), widget, position);
    }

    // Only what differs is set: each change goes out on the bus.
    void refresh(GtkWidget* widget, const TrayMenuItem& was, const TrayMenuItem& now) {
        const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
        if (!label || label != now.label)
            gtk_menu_item_set_label(GTK_MENU_ITEM(widget), now.label.c_str());
        if (now.kind == TrayItemKind::Check) {
            // Compared with the widget, not the model: a click ticks the
            // item whether or not the program takes the choice.
            auto* check = GTK_CHECK_MENU_ITEM(widget);
            if (bool(gtk_check_menu_item_get_active(check)) != now.checked) {
                // Setting the tick activates the item: not a click.
                g_signal_handlers_block_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                reinterpret_cast<gpointer>(on_activate), nullptr);
                gtk_check_menu_item_set_active(check, now.checked);
                g_signal_handlers_unblock_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                  reinterpret_cast<gpointer>(on_activate), nullptr);
            }
        }
        if (now.kind == TrayItemKind::Submenu)
            update(gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget)), was.children, now.children);
    }

    std::string id_;
    TrayMenuHandler handler_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    TrayMenuModel model_;  // what menu_ was last made to show
};

AppIndicatorTray::~AppIndicatorTray() {
    icons_.clear();
    if (!image_dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(image_dir_, ec);
    }
}

void AppIndicatorTray::leave() {
    std::map<std::string, std::shared_ptr<AppIndicatorIcon>, std::less<>> icons;
    std::filesystem::path dir;
    {
        std::lock_guard lock(mutex_);
        icons.swap(icons_);
        dir.swap(image_dir_);
    }
    for (auto& [id, icon] : icons) icon->hide();
    icons.clear();
    // The item's unregistration must leave before the process is replaced.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

bool AppIndicatorTray::available() const { return unavailable_reason().empty(); }

std::string AppIndicatorTray::unavailable_reason() const {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return "no D-Bus session bus: " + take_message(error);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
        g_object_unref(bus);
        return "the session bus did not answer: " + take_message(error);
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    if (!owned) {
        g_object_unref(bus);
        return "no StatusNotifier host on the session bus";
    }
    // A watcher alone shows nothing: a host (a panel) must have registered
    // with it. A watcher that does not say counts as having one.
    GVariant* host = g_dbus_connection_call_sync(
        bus, watcher_name, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"),
        G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_object_unref(bus);
    bool hosted = true;
    if (host) {
        GVariant* value = nullptr;
        g_variant_get(host, "(v)", &value);
        if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            hosted = g_variant_get_boolean(value) != FALSE;
        if (value) g_variant_unref(value);
        g_variant_unref(host);
    }
    return hosted ? std::string()
                  : std::string("no StatusNotifier host registered with the watcher");
}

std::filesystem::path AppIndicatorTray::image_dir() const {
    std::lock_guard lock(mutex_);
    return image_dir_;
}

bool AppIndicatorTray::write_image(const RgbaImage& image, const std::string& name) {
    if (image.pixels.empty() || image.width <= 0 || image.height <= 0) return false;
    if (image_dir_.empty()) {
        // Private to this process and this user: 0700, a fresh name.
        std::string pattern =
            (std::filesystem::path(g_get_user_runtime_dir()) / "orvane-tray-XXXXXX").string();
        if (!g_mkdtemp_full(pattern.data(), 0700)) {
            log()->warn("Cannot create the tray image folder in {}", g_get_user_runtime_dir());
            return false;
        }
        image_dir_ = pattern;
    }
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                 image.height, image.width * 4, nullptr, nullptr);
    GError* error = nullptr;
    const auto path = image_dir_ / (name + ".png");
    const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!saved)
        log()->warn("Cannot write the tray image {}: {}", path.string(), take_message(error));
    return saved;
}

core::Result<std::shared_ptr<TrayIcon>> AppIndicatorTray::create_icon(TrayIconSpec spec) {
    std::lock_guard lock(mutex_);
    if (icons_.count(spec.id) != 0) return core::fail("tray icon " + spec.id + " exists already");
    const std::string name = image_name(spec.id);
    const bool have_image = write_image(spec.icon, name);
    AppIndicator* indicator =
        have_image ? app_indicator_new_with_path(spec.id.c_str(), name.c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 image_dir_.c_str())
                   : app_indicator_new(spec.id.c_str(), fallback_icon_name,
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return core::fail("tray icon " + spec.id + " could not be created");
    // The indicator protocol has no click of its own: hosts open the menu on
    // a left click as on a right one, which is what every icon here wants.
    auto icon = std::make_shared<AppIndicatorIcon>(spec.id, std::move(spec.on_menu_event));
    icon->attach(indicator);
    icon->install_menu(spec.menu);
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    icons_.emplace(spec.id, icon);
    return std::shared_ptr<TrayIcon>(icon);
}

std::shared_ptr<TrayIcon> AppIndicatorTray::icon(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto found = icons_.find(id);
    return found == icons_.end() ? nullptr : found->second;
}

}  // namespace orvane::platform::linux

namespace orvane::platform {

std::shared_ptr<Tray> make_tray() { return std::make_shared<linux::AppIndicatorTray>(); }

}  // namespace orvane::platform
