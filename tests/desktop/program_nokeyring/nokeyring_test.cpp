// The real program on a desktop where no Secret Service can ever answer: its
// own message bus, with no service folders, so nothing is started on demand.
// The security banner shows, and the tray's 退出 ends the program cleanly
// with its log on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "support/program_logs.hpp"
#include "support/program_session.hpp"
#include "support/sni_watcher.hpp"
#include "support/temp_dir.hpp"

// Launches the program against a private dbus-daemon and a throwaway set of home and XDG folders,
// then checks what the user sees and how the program ends. The suite set-up starts the bus, points
// this process's environment at it, and then brings up the tray watcher and the program session,
// in that order, because the later ones depend on the earlier. The tests share that one launch
// through static members: the first reads the page over the session, the second clicks the tray
// menu over D-Bus and ends the process. Steps that fail in set-up leave their members unset, and
// the checks before and inside the tests report it.
extern char** environ;

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// Looked for as a substring of the banner's visible text, so other text in the banner does not
// matter, but a change to this wording in the program must be made here too.
constexpr const char* banner_text =
    "系统钥匙串不可用。您的登录凭据将仅存储在内存中，重启应用后需要重新登录。";

// A bus with no <servicedir>: a request for org.freedesktop.secrets finds
// no one and starts no one.
constexpr const char* bus_config = R"XML(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)XML";

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete before a process started afterwards reads it.
void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

void off_main(const std::function<void()>& work) { run_off_main(work); }

// Signal 0 delivers nothing and just checks that the process exists. The guard matters because
// kill treats 0 and negative ids as process groups. An exited child that nobody has waited for
// still counts as existing.
bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// The dbusmenu id of the item labelled `label` anywhere in `node`, or 0.
int find_item(GVariant* node, const std::string& label) {
    gint32 id = 0;
    GVariant* props = nullptr;
    GVariant* children = nullptr;
    // The @ formats hand out new references to props and children, which are released at the end.
    g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
    int found = 0;
    const gchar* text = nullptr;
    // The &s format borrows the string from props, so the comparison has to come before props is
    // released.
    if (g_variant_lookup(props, "label", "&s", &text) && label == text) found = id;
    // Depth first, stopping at the first match. Each child is wrapped in a variant and has to be
    // unboxed before it has the node's own shape.
    for (gsize i = 0; !found && i < g_variant_n_children(children); ++i) {
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        found = find_item(child, label);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(props);
    g_variant_unref(children);
    return found;
}

class NoKeyringTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        for (const char* sub : {"run", "data", "home", "config", "cache"})
            std::filesystem::create_directory(*dir / sub);
        ::chmod((*dir / "run").c_str(), 0700);
        // The environment is changed after the bus has given its address and before the watcher
        // and the program start, so that both find the private bus and folders. An early return
        // here leaves bus_pid at -1, which SetUp turns into a failure for each test.
        if (!start_bus()) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (*dir / "run").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (*dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (*dir / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (*dir / "cache").c_str(), 1);
        ::setenv("HOME", (*dir / "home").c_str(), 1);

        // The watcher must own its name before the program starts, so that the tray finds someone
        // to register with.
        watcher = new SniWatcher();
        if (!watcher->wait_until_owned(10s)) return;
        ProgramSessionOptions options;
        options.binary = ORVANE_BINARY;
        options.log_file = *dir / "webdriver.log";
        // The program's id and exit status, for the test that quits it.
        options.launcher_dir = dir->path();
        options.run = run_off_main;
        program = new ProgramSession(std::move(options));
        if (program->ready()) program->use_window("settings");
        // If nothing registers within 20 seconds, item keeps its empty bus_name, which the quit
        // test checks first.
        if (watcher->wait_for_items(1, 20s)) item = watcher->items().back();
    }
    static void TearDownTestSuite() {
        // Ending the session stops the program if it still runs.
        delete program;
        program = nullptr;
        delete watcher;
        watcher = nullptr;
        stop_process(bus_pid, true);
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        ASSERT_GT(bus_pid, 0) << "the private message bus did not start";
        ASSERT_TRUE(program && program->ready()) << (program ? program->failure() : "");
    }

    // Writes the configuration, spawns the daemon with its standard output on a pipe and takes the
    // first line it prints as the address. On failure bus_pid stays or becomes -1.
    static bool start_bus() {
        std::string config = bus_config;
        // The placeholder is 8 characters long and occurs once; a renamed placeholder needs a new
        // length here.
        config.replace(config.find("@SOCKET@"), 8, (*dir / "bus").string());
        write_file(*dir / "bus.conf", config);
        int out[2];
        if (::pipe(out) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string config_arg = "--config-file=" + (*dir / "bus.conf").string();
        // With --nofork the daemon stays the process that was spawned, so bus_pid is the one to
        // stop later.
        char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>(config_arg.c_str()),
                        const_cast<char*>("--print-address"), const_cast<char*>("--nofork"),
                        nullptr};
        if (posix_spawnp(&bus_pid, "dbus-daemon", &actions, nullptr, argv, environ) != 0)
            bus_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The daemon prints its address once it listens.
        std::string line;
        // Read byte by byte up to the newline. The parent's write end is already closed, so a
        // daemon that dies without printing gives end of file instead of a read that blocks
        // forever.
        char c = 0;
        while (bus_pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        if (line.empty()) {
            stop_process(bus_pid, true);
            bus_pid = -1;
            return false;
        }
        bus_address = line;
        return true;
    }
    static std::string log_text() { return read_program_logs(*dir / "data" / "orvane"); }
    static nlohmann::json execute(const std::string& script) { return program->execute(script); }
    static bool wait_for(const std::string& script) { return program->wait_for(script); }
    static nlohmann::json invoke(const std::string& command) { return program->invoke(command); }
    // Reads the tray menu's layout and clicks the item labelled `label`, as a
    // panel does; answers false when the menu has no such item.
    static bool click_tray_item(const std::string& label) {
        bool clicked = false;
        // The work fills clicked by reference and it is read straight afterwards, so off_main has
        // to finish the work before it returns.
        off_main([&] {
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            if (!bus) return;
            GVariant* menu = g_dbus_connection_call_sync(
                bus, item.bus_name.c_str(), item.object_path.c_str(),
                "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (menu) {
                GVariant* path = nullptr;
                g_variant_get(menu, "(v)", &path);
                const std::string menu_path = g_variant_get_string(path, nullptr);
                // Parent 0 is the menu's root, depth -1 asks for the whole tree, and an empty name
                // list asks for all properties. The reply holds the layout's revision first and
                // the root node second, hence child 1 below.
                GVariant* layout = g_dbus_connection_call_sync(
                    bus, item.bus_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                    "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                    G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                    nullptr);
                if (layout) {
                    GVariant* root = g_variant_get_child_value(layout, 1);
                    const int id = find_item(root, label);
                    g_variant_unref(root);
                    g_variant_unref(layout);
                    // 0 is the root's own id, so it can stand for "not found".
                    if (id != 0) {
                        GVariant* reply = g_dbus_connection_call_sync(
                            bus, item.bus_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                            "Event",
                            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u),
                            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                        // A click counts once it was sent, even if no reply came; whether it
                        // worked shows in the program's exit status.
                        if (reply) g_variant_unref(reply);
                        clicked = true;
                    }
                }
                g_variant_unref(path);
                g_variant_unref(menu);
            }
            g_object_unref(bus);
        });
        return clicked;
    }

    static inline TempDir* dir = nullptr;
    static inline pid_t bus_pid = -1;
    static inline std::string bus_address;
    static inline SniWatcher* watcher = nullptr;
    static inline ProgramSession* program = nullptr;
    static inline SniWatcher::Item item;
};

TEST_F(NoKeyringTest, WithoutASecretServiceTheSecurityBannerShows) {
    const auto auth = invoke("get_auth_state");
    ASSERT_EQ(auth.value("ok", false), true) << auth.dump();
    EXPECT_EQ(auth["value"]["keyringAvailable"], false) << auth.dump();
    EXPECT_TRUE(wait_for("return !!document.querySelector('[data-security-banner]');"))
        << execute("return document.body.innerText;").dump();
    // A missing banner gives an empty string, so the failure shows up in the text comparison and
    // not as a script error.
    const auto banner = execute(
        "const b = document.querySelector('[data-security-banner]');"
        "return b ? b.innerText : '';");
    ASSERT_TRUE(banner.is_string()) << banner.dump();
    EXPECT_NE(banner.get<std::string>().find(banner_text), std::string::npos) << banner.dump();
    EXPECT_NE(log_text().find("Keyring unavailable, notifying user"), std::string::npos)
        << log_text();
}

// Last: it ends the program.
TEST_F(NoKeyringTest, TheTraysQuitEndsTheProgramWithStatusZeroAndItsLogOnDisk) {
    ASSERT_FALSE(item.bus_name.empty()) << "the tray never registered; the program logged:\n"
                                        << log_text();
    // Taken before the click, because the id is needed again once the program has ended.
    const auto pid = program->program_pid();
    ASSERT_TRUE(pid.has_value());
    ASSERT_TRUE(click_tray_item("退出"));
    ASSERT_TRUE(pump_until([&] { return program->exit_status().has_value(); }, 30s))
        << "the program is still running";
    EXPECT_EQ(program->exit_status(), 0);
    EXPECT_FALSE(alive(*pid));
    const std::string log = log_text();
    ASSERT_FALSE(log.empty());
    // A final newline shows that the last record was written to its end.
    EXPECT_EQ(log.back(), '\n');
    // The search starts before the final newline, so it finds the one that ends the previous line.
    // For "a\nbc\n", size 5, it starts at index 3, finds index 1 and leaves "bc\n"; a log of one
    // line gives npos and is taken whole.
    const auto last_start = log.rfind('\n', log.size() - 2);
    const std::string last = log.substr(last_start == std::string::npos ? 0 : last_start + 1);
    // The file holds warnings and worse; the last the program wrote is the
    // banner's, and it is there in full.
    EXPECT_NE(last.find("Keyring unavailable, notifying user"), std::string::npos) << log;
}

}  // namespace
}  // namespace orvane::testing
