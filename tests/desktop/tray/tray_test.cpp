// The tray icon on a real session bus: the icon registers with a
// StatusNotifierWatcher, its menu is read and clicked over dbusmenu as a
// panel would, and the clicks reach the program's handler.

#include "platform/tray.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application/services/tray_menu.hpp"
#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"
#include "bootstrap/main_tray.hpp"
#include "bootstrap/stores.hpp"
#include "bootstrap/window_events.hpp"
#include "history/history_storage.hpp"
#include "platform/headless/app_headless.hpp"
#include "platform/headless/credentials_memory.hpp"
#include "platform/linux/audio_capture_portaudio.hpp"
#include "power_mode/power_mode_storage.hpp"
#include "settings/settings_storage.hpp"
#include "support/app_state_builder.hpp"
#include "support/sni_watcher.hpp"
#include "support/temp_dir.hpp"
#include "token_storage/token_storage.hpp"
#include "vocabulary/vocabulary_storage.hpp"

namespace {

using namespace std::chrono_literals;
namespace headless = orvane::platform::headless;
namespace st = orvane::application::state;
using orvane::testing::pump_until;

// Runs `work` on a thread of its own while the main context keeps serving
// the tray (which lives on this, the main, thread).
void off_main(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    pump_until([&] { return done.load(); }, 60s);
    worker.join();
}

// A panel's view of the bus: a connection of its own, used off the main thread.
class Panel {
  public:
    Panel() {
        GError* error = nullptr;
        const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
        bus_ = g_dbus_connection_new_for_address_sync(
            address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus_) {
            ADD_FAILURE() << "no session bus: " << error->message;
            g_error_free(error);
        }
    }
    ~Panel() {
        if (bus_) g_object_unref(bus_);
    }

    // The reply, or null with a test failure.
    GVariant* call(const std::string& name, const std::string& path, const char* interface,
                   const char* method, GVariant* parameters, const char* reply_type) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus_, name.c_str(), path.c_str(), interface, method, parameters,
            reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, &error);
        if (!reply) {
            ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
        }
        return reply;
    }
    std::string string_property(const std::string& name, const std::string& path,
                                const char* property) {
        GVariant* reply =
            call(name, path, "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), "(v)");
        if (!reply) return {};
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string text = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

  private:
    GDBusConnection* bus_ = nullptr;
};

struct MenuNode {
    int id = 0;
    std::string line;
    std::vector<MenuNode> children;
};

// One dbusmenu layout node "(ia{sv}av)".
MenuNode parse_node(GVariant* node) {
    MenuNode out;
    GVariant* props = nullptr;
    GVariant* children = nullptr;
    g_variant_get(node, "(i@a{sv}@av)", &out.id, &props, &children);
    std::string label;
    std::string toggle;
    std::string display;
    int state = -1;
    bool visible = true;
    bool enabled = true;
    GVariantIter iter;
    g_variant_iter_init(&iter, props);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        const std::string k = key;
        if (k == "label") label = g_variant_get_string(value, nullptr);
        if (k == "toggle-type") toggle = g_variant_get_string(value, nullptr);
        if (k == "children-display") display = g_variant_get_string(value, nullptr);
        if (k == "toggle-state") state = g_variant_get_int32(value);
        if (k == "visible") visible = g_variant_get_boolean(value);
        if (k == "enabled") enabled = g_variant_get_boolean(value);
        g_variant_unref(value);
    }
    out.line = display == "submenu" ? "submenu " : toggle == "checkmark" ? "check " : "item ";
    out.line += label;
    if (toggle == "checkmark") out.line += state == 1 ? " [x]" : " [ ]";
    if (!visible) out.line += " (hidden)";
    if (!enabled) out.line += " (disabled)";
    GVariantIter child_iter;
    g_variant_iter_init(&child_iter, children);
    GVariant* child = nullptr;
    while (g_variant_iter_next(&child_iter, "v", &child)) {
        out.children.push_back(parse_node(child));
        g_variant_unref(child);
    }
    g_variant_unref(props);
    g_variant_unref(children);
    return out;
}

void render(const MenuNode& node, std::vector<std::string>& lines, const std::string& indent) {
    for (const auto& child : node.children) {
        lines.push_back(indent + child.line);
        render(child, lines, indent + "  ");
    }
}

// The dbusmenu label of a plain text: an underscore marks a mnemonic there,
// so a literal one is doubled.
std::string menu_label(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '_') out += '_';
    }
    return out;
}

// The id of the first node whose line is `line`, depth first; 0 when none.
int find_id(const MenuNode& node, const std::string& line) {
    for (const auto& child : node.children) {
        if (child.line == line) return child.id;
        if (int id = find_id(child, line)) return id;
    }
    return 0;
}

class DesktopTray : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        watcher = new orvane::testing::SniWatcher();
        ASSERT_TRUE(watcher->wait_until_owned(10s));
    }
    static void TearDownTestSuite() {
        delete watcher;
        watcher = nullptr;
    }

    void SetUp() override {
        audio_host = orvane::platform::linux::make_portaudio_host();
        orvane::testing::AppStateOptions options;
        options.stores = orvane::testing::folder_stores(dir.path());
        options.host = audio_host;
        state = orvane::testing::make_app_state(std::move(options));
        app->manage(state);

        const std::size_t before = watcher->items().size();
        ASSERT_TRUE(orvane::bootstrap::install_main_tray(app, *state).ok());
        // The microphones are read once a page has loaded.
        orvane::platform::WindowEvent loaded(orvane::platform::WindowEventKind::PageLoaded);
        orvane::bootstrap::window_events::on_window_event(*app, "settings", loaded);
        ASSERT_TRUE(watcher->wait_for_items(before + 1, 10s)) << "the icon never registered";
        item = watcher->items().back();
    }
    void TearDown() override {
        // As the program's own way out: a probe of the sound system (the
        // tray's read) still running when the process ends loads its plugins
        // while the libraries' destructors run, and the process aborts.
        EXPECT_TRUE(audio_host->quiesce(10s));
        app.reset();
        state.reset();
        // The indicator goes once the calls it still has under way (on a busy
        // machine, its registration) have come back to the main context; the
        // next test's icon takes the same object path.
        EXPECT_TRUE(gone_from_bus(item, 30s)) << "the icon stayed on the bus";
    }
    static bool gone_from_bus(const orvane::testing::SniWatcher::Item& item,
                              std::chrono::milliseconds timeout) {
        if (item.bus_name.empty()) return true;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            bool exported = true;
            off_main([&] {
                GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
                if (!bus) return;
                GVariant* reply = g_dbus_connection_call_sync(
                    bus, item.bus_name.c_str(), item.object_path.c_str(),
                    "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"), nullptr,
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                exported = reply != nullptr;
                if (reply) g_variant_unref(reply);
                g_object_unref(bus);
            });
            if (!exported) return true;
            pump_until([] { return false; }, 20ms);
        }
        return false;
    }

    // The menu as a panel reads it: lines and the root node.
    MenuNode layout() { return layout_of(item); }
    static MenuNode layout_of(const orvane::testing::SniWatcher::Item& item) {
        MenuNode root;
        off_main([&] {
            Panel panel;
            const std::string menu_path =
                panel.string_property(item.bus_name, item.object_path, "Menu");
            GVariant* reply = panel.call(
                item.bus_name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
            if (!reply) return;
            guint revision = 0;
            GVariant* node = nullptr;
            g_variant_get(reply, "(u@(ia{sv}av))", &revision, &node);
            root = parse_node(node);
            g_variant_unref(node);
            g_variant_unref(reply);
        });
        return root;
    }
    static std::vector<std::string> lines(const MenuNode& root) {
        std::vector<std::string> out;
        render(root, out, "");
        return out;
    }
    void click(int id) {
        ASSERT_NE(id, 0);
        off_main([&] {
            Panel panel;
            const std::string menu_path =
                panel.string_property(item.bus_name, item.object_path, "Menu");
            GVariant* reply = panel.call(
                item.bus_name, menu_path, "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
            if (reply) g_variant_unref(reply);
        });
    }

    // The table of the menu for the devices the sound system lists now.
    std::vector<std::string> expected_menu(bool logged_in,
                                           const std::optional<std::string>& stored) {
        std::vector<std::string> out = {"item 设置..."};
        if (!logged_in) out.push_back("item 登录");
        out.push_back("submenu 选择麦克风");
        out.push_back(std::string("  check 默认麦克风") + (stored ? " [ ]" : " [x]"));
        for (const auto& device : devices()) {
            if (device.is_default) continue;
            out.push_back("  check " + menu_label(device.name) +
                          (stored == device.name ? " [x]" : " [ ]"));
        }
        out.push_back("item 退出");
        return out;
    }
    std::vector<orvane::audio::InputDeviceInfo> devices() {
        auto listed = orvane::audio::AudioRecorder::list_input_devices(*audio_host);
        return listed.ok() ? listed.value() : std::vector<orvane::audio::InputDeviceInfo>{};
    }
    // Waits (serving the tray meanwhile) until the menu reads `expected`.
    void expect_menu(const std::vector<std::string>& expected) {
        std::vector<std::string> seen;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            seen = lines(layout());
            if (seen == expected) return;
            pump_until([] { return false; }, 20ms);
        }
        EXPECT_EQ(seen, expected);
    }
    // Serves the main context until what it was asked to do before now has
    // run: the menus handed to the icon are installed from its queue, in order.
    static void settle() {
        bool ran = false;
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &ran, nullptr);
        ASSERT_TRUE(pump_until([&] { return ran; }, 10s));
    }
    void refresh() {
        const auto menu_service = app->state<orvane::application::services::TrayMenu>();
        ASSERT_TRUE(menu_service);
        // The sign-in paths refresh from the asynchronous runtime, not the main thread.
        off_main([&] {
            menu_service->refresh_tray_menu(*app, *state->token_storage, *state->settings);
        });
        settle();
    }
    std::shared_ptr<orvane::audio::AudioRecorder> recorder() {
        std::lock_guard lock(state->recorder->mutex);
        return state->recorder->recorder;
    }

    static inline orvane::testing::SniWatcher* watcher = nullptr;
    orvane::testing::TempDir dir;
    std::shared_ptr<orvane::platform::AudioHost> audio_host;
    std::shared_ptr<headless::HeadlessApp> app = std::make_shared<headless::HeadlessApp>();
    std::shared_ptr<st::AppState> state;
    orvane::testing::SniWatcher::Item item;
};

TEST_F(DesktopTray, IconRegistersWithTheWindowIconAsImage) {
    std::string id, status, icon_name, theme_path;
    off_main([&] {
        Panel panel;
        id = panel.string_property(item.bus_name, item.object_path, "Id");
        status = panel.string_property(item.bus_name, item.object_path, "Status");
        icon_name = panel.string_property(item.bus_name, item.object_path, "IconName");
        theme_path = panel.string_property(item.bus_name, item.object_path, "IconThemePath");
    });
    EXPECT_EQ(id, "main-tray");
    EXPECT_EQ(status, "Active");
    const auto image = std::filesystem::path(theme_path) / (icon_name + ".png");
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(image.c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << image << ": " << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 256);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 256);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    g_object_unref(pixbuf);
    // Private to the user, in the session's runtime folder.
    const auto folder = std::filesystem::path(theme_path);
    EXPECT_EQ(folder.parent_path(), std::filesystem::path(g_get_user_runtime_dir()));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    {
        const auto tray = app->state<orvane::platform::Tray>();
        ASSERT_TRUE(tray);
        EXPECT_TRUE(tray->available()) << tray->unavailable_reason();
    }

    // The folder goes with the tray.
    app.reset();
    state.reset();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(DesktopTray, MenuOverDbusmenuFollowsSignInAndOut) {
    expect_menu(expected_menu(false, std::nullopt));

    const auto menu_service = app->state<orvane::application::services::TrayMenu>();
    ASSERT_TRUE(menu_service);
    // The sign-in paths refresh from the asynchronous runtime, not the main thread.
    state->token_storage->save_tokens("access", "refresh", "a@b.c");
    off_main(
        [&] { menu_service->refresh_tray_menu(*app, *state->token_storage, *state->settings); });
    expect_menu(expected_menu(true, std::nullopt));

    state->token_storage->clear_tokens();
    off_main(
        [&] { menu_service->refresh_tray_menu(*app, *state->token_storage, *state->settings); });
    expect_menu(expected_menu(false, std::nullopt));
}

TEST_F(DesktopTray, ClicksOverDbusmenuReachTheProgram) {
    const MenuNode root = layout();
    click(find_id(root, "item 设置..."));
    // The menu's activation reaches the program through the main context,
    // which may run only after the panel's call has returned: keep serving it.
    ASSERT_TRUE(pump_until([&] { return app->wait_for_window_requests(2, 0ms); }, 10s));
    click(find_id(root, "item 登录"));
    ASSERT_TRUE(pump_until([&] { return !app->events_named("navigate").empty(); }, 5s));
    EXPECT_EQ(app->timeline(),
              (std::vector<std::string>{"window show settings", "window focus settings",
                                        "window show settings", "window focus settings",
                                        "emit navigate \"login\""}));

    EXPECT_FALSE(app->requested_exit().has_value());
    click(find_id(root, "item 退出"));
    ASSERT_TRUE(pump_until([&] { return app->requested_exit().has_value(); }, 5s));
    EXPECT_EQ(app->requested_exit(), 0);
}

// A panel clicks the ids it read when it opened the menu: a refresh that
// changes nothing, or changes other items, leaves those ids working.
TEST_F(DesktopTray, ClicksOnAMenuReadBeforeARefreshStillReachTheProgram) {
    expect_menu(expected_menu(false, std::nullopt));
    const MenuNode root = layout();
    refresh();
    EXPECT_EQ(lines(layout()), lines(root));
    click(find_id(root, "item 设置..."));
    ASSERT_TRUE(pump_until([&] { return app->wait_for_window_requests(2, 0ms); }, 10s));

    // Signing in takes the login item away; the others stay as they were.
    state->token_storage->save_tokens("access", "refresh", "a@b.c");
    refresh();
    expect_menu(expected_menu(true, std::nullopt));
    const MenuNode signed_in = layout();
    EXPECT_EQ(find_id(signed_in, "item 设置..."), find_id(root, "item 设置..."));
    EXPECT_EQ(find_id(signed_in, "item 退出"), find_id(root, "item 退出"));
    EXPECT_EQ(find_id(signed_in, "check 默认麦克风 [x]"), find_id(root, "check 默认麦克风 [x]"));
    click(find_id(root, "item 设置..."));
    ASSERT_TRUE(pump_until([&] { return app->wait_for_window_requests(4, 0ms); }, 10s));
    EXPECT_FALSE(app->requested_exit().has_value());
    click(find_id(root, "item 退出"));
    ASSERT_TRUE(pump_until([&] { return app->requested_exit().has_value(); }, 5s));
    EXPECT_EQ(app->timeline(), (std::vector<std::string>{
                                   "window show settings", "window focus settings",
                                   "window show settings", "window focus settings", "exit 0"}));
}

// A tick set by the program is not a click: neither the refresh that
// follows a choice refused while recording nor a stored choice reaches the
// handler as one.
TEST_F(DesktopTray, TicksSetByTheProgramAreNoClicks) {
    expect_menu(expected_menu(false, std::nullopt));
    std::optional<std::string> other;
    for (const auto& device : devices())
        if (!device.is_default) other = device.name;
    if (!other) GTEST_SKIP() << "the sound system lists no microphone besides its default";
    state->settings->set_input_device(*other);
    refresh();
    expect_menu(expected_menu(false, other));
    EXPECT_EQ(state->settings->get().input_device, other);
    state->settings->set_input_device(std::nullopt);
    refresh();
    expect_menu(expected_menu(false, std::nullopt));
    EXPECT_EQ(state->settings->get().input_device, std::nullopt);
}

TEST_F(DesktopTray, ChoosingMicrophoneOverDbusmenuStoresItAndRebuildsTheRecorder) {
    // A microphone of the sound system that is not its default.
    std::optional<orvane::audio::InputDeviceInfo> chosen;
    for (const auto& device : devices()) {
        if (!device.is_default) {
            chosen = device;
            break;
        }
    }
    if (!chosen) {
        const char* why =
            "the sound system lists no microphone besides its default (scripts/test starts one)";
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << why;
        GTEST_SKIP() << why;
    }
    // The microphones are read beside the install and come a moment after it.
    expect_menu(expected_menu(false, std::nullopt));
    const MenuNode root = layout();
    const auto before = recorder();
    click(find_id(root, "check " + menu_label(chosen->name) + " [ ]"));
    ASSERT_TRUE(
        pump_until([&] { return state->settings->get().input_device == chosen->name; }, 5s));
    const std::string file = orvane::testing::read_file(dir.path() / "settings.json");
    EXPECT_NE(file.find("\"input_device\": \"" + chosen->name + "\""), std::string::npos) << file;
    EXPECT_NE(recorder(), before);
    EXPECT_EQ(recorder()->config().input_device, chosen->name);

    click(find_id(root, "check 默认麦克风 [x]"));
    ASSERT_TRUE(pump_until([&] { return !state->settings->get().input_device.has_value(); }, 5s));
    EXPECT_NE(
        orvane::testing::read_file(dir.path() / "settings.json").find("\"input_device\": null"),
        std::string::npos);
    EXPECT_EQ(recorder()->config().input_device, std::nullopt);
}

TEST_F(DesktopTray, LabelsAreShownAsWritten) {
    // An underscore in a device name is part of the name, not a mnemonic.
    const auto tray = app->state<orvane::platform::Tray>();
    ASSERT_TRUE(tray);
    orvane::platform::TrayIconSpec spec;
    spec.id = "label-check";
    spec.menu = {orvane::platform::TrayMenuItem::item("a", "USB_Mic 2"),
                 orvane::platform::TrayMenuItem::check("b", "__x__", true)};
    const std::size_t before = watcher->items().size();
    ASSERT_TRUE(tray->create_icon(std::move(spec)).ok());
    // The program's own icon may register again meanwhile (on a busy machine
    // a late one from before): the new icon is the registration that is not it.
    std::optional<orvane::testing::SniWatcher::Item> added;
    ASSERT_TRUE(pump_until(
        [&] {
            const auto& items = watcher->items();
            for (std::size_t i = before; i < items.size(); ++i)
                if (items[i].bus_name != item.bus_name || items[i].object_path != item.object_path)
                    added = items[i];
            return added.has_value();
        },
        10s));
    EXPECT_EQ(lines(layout_of(*added)),
              (std::vector<std::string>{"item " + menu_label("USB_Mic 2"),
                                        "check " + menu_label("__x__") + " [x]"}));
    EXPECT_EQ(menu_label("USB_Mic 2"), "USB__Mic 2");
    // A taken id is refused.
    orvane::platform::TrayIconSpec again;
    again.id = "label-check";
    EXPECT_FALSE(tray->create_icon(std::move(again)).ok());
}

}  // namespace
