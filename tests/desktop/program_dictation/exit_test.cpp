// The real program dictating on a private desktop (the test microphone, the
// fake service, a GTK window of another process as the target) and then
// ending the way a user ends it: after a pasted answer the user's clipboard
// text outlives the program in the desktop's clipboard manager, and a quit
// while connected to the service releases the application.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "settings/settings_storage.hpp"
#include "support/eventually.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/program_logs.hpp"
#include "support/program_session.hpp"
#include "support/sni_watcher.hpp"
#include "support/temp_dir.hpp"
#include "support/text_target.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include "support/xtest_keyboard.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 6 bytes and more: pasted.
const std::string kAnswer = "你好世界 hello world";
const std::string kUsersClip = "the user's own clip";

std::string log_text() { return read_program_logs(session_data_dir()); }

std::size_t log_count(const std::string& needle) {
    const auto text = log_text();
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The tray's icon folders in the desktop's runtime folder: one while the
// program runs, none once its application was released.
std::vector<std::string> tray_folders() {
    std::vector<std::string> found;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(run ? run : "/nonexistent", ec)) {
        const auto name = entry.path().filename().string();
        if (name.rfind("orvane-tray-", 0) == 0) found.push_back(name);
    }
    return found;
}

// Clicks the top-level tray menu item labelled `label` over dbusmenu, as a
// panel does; false when there is no such item.
bool click_tray_item(const SniWatcher::Item& item, const std::string& label) {
    bool clicked = false;
    run_off_main([&] {
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            g_getenv("DBUS_SESSION_BUS_ADDRESS"),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!bus) return;
        GVariant* menu = g_dbus_connection_call_sync(
            bus, item.bus_name.c_str(), item.object_path.c_str(), "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"),
            G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!menu) {
            g_object_unref(bus);
            return;
        }
        GVariant* path = nullptr;
        g_variant_get(menu, "(v)", &path);
        const std::string menu_path = g_variant_get_string(path, nullptr);
        g_variant_unref(path);
        g_variant_unref(menu);
        int id = 0;
        if (GVariant* reply = g_dbus_connection_call_sync(
                bus, item.bus_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                "GetLayout", g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)),
                G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)) {
            GVariant* root = g_variant_get_child_value(reply, 1);
            GVariant* children = g_variant_get_child_value(root, 2);
            for (gsize i = 0; i < g_variant_n_children(children) && id == 0; ++i) {
                GVariant* boxed = g_variant_get_child_value(children, i);
                GVariant* node = g_variant_get_variant(boxed);
                gint32 node_id = 0;
                GVariant* props = nullptr;
                g_variant_get(node, "(i@a{sv}@av)", &node_id, &props, nullptr);
                const gchar* text = nullptr;
                if (g_variant_lookup(props, "label", "&s", &text) && label == text) id = node_id;
                g_variant_unref(props);
                g_variant_unref(node);
                g_variant_unref(boxed);
            }
            g_variant_unref(children);
            g_variant_unref(root);
            g_variant_unref(reply);
        }
        if (id != 0) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, item.bus_name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (reply) g_variant_unref(reply);
            clicked = true;
        }
        g_object_unref(bus);
    });
    return clicked;
}

class ProgramDictation : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The set-up's last line, the connection and the insertion are logged at info.
        ::setenv("ORVANE_LOG", "info", 1);
        watcher = new SniWatcher();
        watcher->wait_until_owned(10s);
        rest = new FakeRest();
        rest->add_account({"a@example.com", "secret-pass-1", "user-1", std::string("Ann"), "pro"});
        FakeServiceOptions options;
        options.transcript = kAnswer;
        options.ai_result = kAnswer;
        service = new FakeService(options);
        rest->serve_on(*service);
        auto settings = settings::SettingsStorage::load(session_data_dir());
        (void)settings->set_server_url(service->base_url());
    }
    static void TearDownTestSuite() {
        delete service;
        delete rest;
        delete watcher;
    }
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
            << "no test microphone (the suite wrapper starts one)";
    }

    // Starts the program under WebDriver, waits for its setup and signs in.
    void start_program() {
        const std::size_t started = log_count("Starting power mode watcher");
        const std::size_t items = watcher->items().size();
        ProgramSessionOptions options;
        options.binary = ORVANE_BINARY;
        // A folder of its own for each launch: the exit status of the last
        // one must not be taken for this one's.
        launch_dir = std::make_unique<TempDir>();
        options.log_file = launch_dir->path() / "webdriver.log";
        options.launcher_dir = launch_dir->path();
        options.run = run_off_main;
        program = std::make_unique<ProgramSession>(std::move(options));
        ASSERT_TRUE(program->ready()) << program->failure();
        ASSERT_TRUE(eventually_slow(
            [&] { return log_count("Starting power mode watcher") > started; }, 60s))
            << log_text();
        ASSERT_TRUE(watcher->wait_for_items(items + 1, 20s)) << "the tray never registered";
        tray = watcher->items().back();
        program->use_window("settings");
        const auto login =
            program->invoke("login", {{"email", "a@example.com"}, {"password", "secret-pass-1"}});
        ASSERT_EQ(login.value("ok", false), true) << login.dump();
    }

    // A held shortcut whose answer is pasted into the focused window, after
    // which the user's clipboard text is back (served by the program now).
    void dictate_a_paste() {
        TextTarget target;
        const auto before = service->stats().binary_before_stop.size();
        keyboard.hold_control_space(1500ms);
        EXPECT_TRUE(target.wait_for_text(kAnswer, 15s)) << "got: " << target.text();
        EXPECT_TRUE(wait_for_clipboard(kUsersClip, 5s)) << log_text();
        EXPECT_EQ(service->stats().binary_before_stop.size(), before + 1);
    }

    std::unique_ptr<TempDir> launch_dir;
    std::unique_ptr<ProgramSession> program;
    SniWatcher::Item tray;
    XTestKeyboard keyboard;

    static inline SniWatcher* watcher = nullptr;
    static inline FakeRest* rest = nullptr;
    static inline FakeService* service = nullptr;
};

// Ways out that end the process: its event loop returns, and the exit
// steps run before the process is gone.
TEST_F(ProgramDictation, AfterAPasteAndAQuitWhileConnectedTheClipboardManagerHoldsTheUsersText) {
    struct Quit {
        const char* what;
        std::function<void()> quit;
    };
    const Quit quits[] = {
        {"SIGTERM", [this] { ::kill(*program->program_pid(), SIGTERM); }},
        {"tray quit", [this] { EXPECT_TRUE(click_tray_item(tray, "退出")); }},
    };
    for (const Quit& quit : quits) {
        SCOPED_TRACE(quit.what);
        ClipboardManager manager;
        ClipboardOwner owner({"--text", kUsersClip});
        const auto folders = tray_folders();
        ASSERT_NO_FATAL_FAILURE(start_program());
        ASSERT_NO_FATAL_FAILURE(dictate_a_paste());
        // Still connected when the quit comes: the dictation's connection
        // stays open for the next one.
        ASSERT_EQ(service->stats().sessions_open, 1u);
        EXPECT_EQ(tray_folders().size(), folders.size() + 1);

        quit.quit();
        ASSERT_TRUE(eventually_slow([&] { return program->exit_status().has_value(); }, 20s))
            << log_text();
        EXPECT_EQ(program->exit_status(), 0);
        // The program is gone; its text is now the manager's.
        EXPECT_TRUE(wait_for_clipboard(kUsersClip, 3s))
            << "the clipboard holds: " << read_clipboard_text().value_or("(nothing)");
        // The application was released, and with it the tray's folder.
        EXPECT_EQ(tray_folders(), folders);
        program.reset();
    }
}

// A quit while the shortcut is held and the microphone records: the
// recording ends on the way out, so nothing of it holds the application,
// and the tray's folder goes with it. The next launch dictates as usual.
TEST_F(ProgramDictation, ASigtermWhileRecordingExitsCleanlyAndTheNextLaunchDictates) {
    ClipboardManager manager;
    ClipboardOwner owner({"--text", kUsersClip});
    const auto folders = tray_folders();
    ASSERT_NO_FATAL_FAILURE(start_program());
    EXPECT_EQ(tray_folders().size(), folders.size() + 1);
    const auto frames = service->stats().binary_messages;
    keyboard.key(XK_Control_L, true);
    keyboard.key(XK_space, true);
    // Recording: its audio reaches the service.
    EXPECT_TRUE(service->wait_until(
        [&](const FakeServiceStats& s) { return s.binary_messages > frames + 10; }, 15s));
    ::kill(*program->program_pid(), SIGTERM);
    ASSERT_TRUE(eventually_slow([&] { return program->exit_status().has_value(); }, 20s))
        << log_text();
    keyboard.key(XK_space, false);
    keyboard.key(XK_Control_L, false);
    EXPECT_EQ(program->exit_status(), 0);
    EXPECT_EQ(tray_folders(), folders);
    program.reset();

    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(dictate_a_paste());
}

// The restart after an update replaces the process by exec: no destructor
// and no loop's end, only the exit steps run before it.
TEST_F(ProgramDictation, AfterAPasteAndARestartTheClipboardManagerHoldsTheUsersText) {
    ClipboardManager manager;
    ClipboardOwner owner({"--text", kUsersClip});
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(dictate_a_paste());
    const std::size_t started = log_count("Starting power mode watcher");
    const auto pid = program->program_pid();
    // The page never hears back: the process is replaced.
    program->execute("window.__ORVANE_IPC__.invoke('plugin:process|restart'); return true;");
    ASSERT_TRUE(
        eventually_slow([&] { return log_count("Starting power mode watcher") > started; }, 60s))
        << log_text();
    EXPECT_EQ(program->program_pid(), pid);
    EXPECT_FALSE(program->exit_status().has_value());
    // The new image never had the text: whoever serves it now is the manager.
    EXPECT_TRUE(wait_for_clipboard(kUsersClip, 3s))
        << "the clipboard holds: " << read_clipboard_text().value_or("(nothing)");
}

// What is under way when the quit comes.
enum class InFlight { HangingUpgrade, HangingRestCall, Recording };
// How the quit comes.
enum class QuitBy { Sigterm, Sigint, TrayQuit };

using QuitCase = std::tuple<InFlight, QuitBy>;

const char* name_of(InFlight what) {
    static const char* const names[] = {"HangingUpgrade", "HangingRestCall", "Recording"};
    return names[static_cast<int>(what)];
}
const char* name_of(QuitBy how) {
    static const char* const names[] = {"Sigterm", "Sigint", "TrayQuit"};
    return names[static_cast<int>(how)];
}
void PrintTo(InFlight what, std::ostream* out) { *out << name_of(what); }
void PrintTo(QuitBy how, std::ostream* out) { *out << name_of(how); }

std::string case_name(const ::testing::TestParamInfo<QuitCase>& info) {
    return std::string(name_of(std::get<QuitBy>(info.param))) + "During" +
           name_of(std::get<InFlight>(info.param));
}

// Each way out, whatever is in flight, ends the process with status 0. The
// tasks parked on a connection attempt the service never answers, a REST call
// it holds open or a recording go with the runtime on the way out, and with
// them the sockets and timers they hold: each round is a launch of its own.
class ProgramQuit : public ProgramDictation, public ::testing::WithParamInterface<QuitCase> {
  protected:
    static constexpr int kRounds = 5;

    void TearDown() override {
        service->set_never_answer(false);
        rest->clear_scripts();
    }

    // Starts what is to be in flight and waits until it is.
    void start_in_flight(InFlight what) {
        switch (what) {
            case InFlight::HangingUpgrade: {
                // Connected first, whoever connects (the page does after a
                // sign-in); then the link is lost and new connections are
                // taken and never read: the upgrade request of the next
                // attempt waits for its answer.
                const auto connected = program->invoke("connect_to_server");
                ASSERT_EQ(connected.value("ok", false), true) << connected.dump();
                service->set_never_answer(true);
                const auto accepted = service->stats().tcp_accepted;
                service->drop_sessions();
                program->execute(
                    "window.__ORVANE_IPC__.invoke('connect_to_server').catch(() => {}); "
                    "return true;");
                ASSERT_TRUE(service->wait_until(
                    [&](const FakeServiceStats& s) { return s.tcp_accepted > accepted; }, 15s));
                break;
            }
            case InFlight::HangingRestCall: {
                const auto before = rest->requests_to("POST", "/api/auth/login").size();
                FakeRest::Scripted hang;
                hang.never_answer = true;
                rest->script("POST", "/api/auth/login", hang);
                program->execute(
                    "window.__ORVANE_IPC__.invoke('login', {email: 'a@example.com', password: "
                    "'secret-pass-1'}).catch(() => {}); return true;");
                ASSERT_TRUE(eventually_slow(
                    [&] { return rest->requests_to("POST", "/api/auth/login").size() > before; },
                    15s));
                break;
            }
            case InFlight::Recording: {
                const auto frames = service->stats().binary_messages;
                keyboard.key(XK_Control_L, true);
                keyboard.key(XK_space, true);
                held = true;
                ASSERT_TRUE(service->wait_until(
                    [&](const FakeServiceStats& s) { return s.binary_messages > frames + 10; },
                    15s));
                break;
            }
        }
    }

    void quit(QuitBy how) {
        switch (how) {
            case QuitBy::Sigterm:
                ::kill(*program->program_pid(), SIGTERM);
                break;
            case QuitBy::Sigint:
                ::kill(*program->program_pid(), SIGINT);
                break;
            case QuitBy::TrayQuit:
                EXPECT_TRUE(click_tray_item(tray, "退出"));
                break;
        }
    }

    void release_keys() {
        if (!held) return;
        keyboard.key(XK_space, false);
        keyboard.key(XK_Control_L, false);
        held = false;
    }

    bool held = false;
};

TEST_P(ProgramQuit, EndsWithStatusZero) {
    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(start_program());
        ASSERT_NO_FATAL_FAILURE(start_in_flight(std::get<InFlight>(GetParam())));
        quit(std::get<QuitBy>(GetParam()));
        const bool ended = eventually_slow([&] { return program->exit_status().has_value(); }, 30s);
        release_keys();
        ASSERT_TRUE(ended) << log_text();
        EXPECT_EQ(program->exit_status(), 0);
        program.reset();
        service->set_never_answer(false);
        rest->clear_scripts();
    }
}

INSTANTIATE_TEST_SUITE_P(
    InFlight, ProgramQuit,
    ::testing::Combine(::testing::Values(InFlight::HangingUpgrade, InFlight::HangingRestCall,
                                         InFlight::Recording),
                       ::testing::Values(QuitBy::Sigterm, QuitBy::Sigint, QuitBy::TrayQuit)),
    case_name);

}  // namespace
}  // namespace orvane::testing
