// The real program as a user starts it, on a desktop of its own: the start-up
// lines in their order, no traffic to the service, one instance per data
// folder (a later launch hands over and leaves every file alone, whatever
// runtime folder its environment names; a killed instance does not block the
// next), closing the settings window hides it, and a stop leaves the last log
// line on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "history/history_records.hpp"
#include "settings/settings_storage.hpp"
#include "support/eventually.hpp"
#include "support/fake_service.hpp"
#include "support/program_logs.hpp"
#include "support/temp_dir.hpp"

// clang-format off
// Xlib last: its None/Bool macros break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

extern char** environ;

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kSettingsTitle = "Orvane 设置";

// Changes to the environment a test makes for one launch: a value replaces
// the variable, no value unsets it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// One run of the program binary with a data and runtime folder of the test's
// choosing; output goes to a file in the data folder's parent.
class Program {
  public:
    // `launcher`, when given, is the command that runs the program (the
    // program's path and `args` follow it).
    Program(const fs::path& home, const std::vector<std::string>& args = {},
            const EnvChanges& changes = {}, const std::vector<std::string>& launcher = {}) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string item = *e;
            const auto eq = item.find('=');
            if (eq != std::string::npos) env[item.substr(0, eq)] = item.substr(eq + 1);
        }
        env["XDG_DATA_HOME"] = (home / "data").string();
        env["XDG_RUNTIME_DIR"] = (home / "run").string();
        env["ORVANE_LOG"] = "info,orvane::token_storage=debug";
        for (const auto& [name, value] : changes) {
            if (value)
                env[name] = *value;
            else
                env.erase(name);
        }
        std::vector<std::string> env_items;
        for (const auto& [k, v] : env) env_items.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& item : env_items) envp.push_back(item.data());
        envp.push_back(nullptr);

        std::vector<std::string> argv_items = launcher;
        argv_items.push_back(ORVANE_BINARY);
        argv_items.insert(argv_items.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& item : argv_items) argv.push_back(item.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const auto out = (home / "program.out").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    bool running() { return !exited(); }
    bool exited() {
        if (status_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
        return status_.has_value();
    }
    // The exit status, or nothing when the program is still running at the deadline.
    std::optional<int> wait(std::chrono::milliseconds timeout) {
        if (!eventually_slow([&] { return exited(); }, timeout)) return std::nullopt;
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : 128 + WTERMSIG(*status_);
    }
    void signal(int sig) { ::kill(pid_, sig); }

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// The settings window as the window manager lists it (managed = mapped).
class Desktop {
  public:
    Desktop() : display_(XOpenDisplay(nullptr)) {}
    ~Desktop() {
        if (display_) XCloseDisplay(display_);
    }
    bool open() const { return display_ != nullptr; }

    std::optional<::Window> visible_window(const std::string& title) {
        const Atom list_atom = XInternAtom(display_, "_NET_CLIENT_LIST", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<::Window> found;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), list_atom, 0, 4096, False,
                               XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
            data) {
            const auto* windows = reinterpret_cast<::Window*>(data);
            for (unsigned long i = 0; i < count && !found; ++i) {
                XWindowAttributes attributes{};
                if (name(windows[i]) == title &&
                    XGetWindowAttributes(display_, windows[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found = windows[i];
            }
        }
        if (data) XFree(data);
        return found;
    }

    // What the window manager sends for the close button or Alt+F4.
    void request_close(::Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

  private:
    std::string name(::Window window) {
        const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display_, window, net_name, 0, 1024, False, utf8, &type, &format,
                               &count, &after, &data) == Success &&
            data)
            text.assign(reinterpret_cast<char*>(data), count);
        if (data) XFree(data);
        return text;
    }

    Display* display_;
};

class ShellProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(data_dir());
        fs::create_directories(home() / "run");
        fs::permissions(home() / "run", fs::perms::owner_all);
    }

    const fs::path& home() const { return tmp_.path(); }
    fs::path data_dir() const { return home() / "data" / "orvane"; }

    std::string log_text() const { return read_program_logs(data_dir()); }
    bool wait_for_log(const std::string& needle, std::chrono::milliseconds timeout = 30s) const {
        return eventually_slow([&] { return log_text().find(needle) != std::string::npos; },
                               timeout);
    }
    std::size_t log_count(const std::string& needle) const {
        const auto text = log_text();
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    }
    // Setup has finished once the watcher is started, its last step.
    bool wait_until_ready(std::chrono::milliseconds timeout = 60s) const {
        return wait_for_log("Starting power mode watcher", timeout);
    }

    // Every file of the data folder outside logs/ with its bytes and mtime.
    std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot() const {
        std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
        for (auto it = fs::recursive_directory_iterator(data_dir());
             it != fs::recursive_directory_iterator(); ++it) {
            const auto relative = fs::relative(it->path(), data_dir());
            // The log grows by design; the web process of the running instance
            // keeps its own storage under webview/ on its own schedule.
            const auto top = *relative.begin();
            if (top == "logs" || top == "webview") {
                if (it->is_directory()) it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file()) continue;
            files[relative.string()] = {read_file(it->path()), fs::last_write_time(it->path())};
        }
        return files;
    }

    // The tray's icon folders left in the runtime folder.
    std::vector<std::string> tray_folders() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(home() / "run", ec)) {
            const auto name = entry.path().filename().string();
            if (name.rfind("orvane-tray-", 0) == 0) found.push_back(name);
        }
        return found;
    }

    TempDir tmp_;
};

TEST_F(ShellProgram, StartsInOrderWithoutTouchingTheServiceAndStopsWithItsLogOnDisk) {
    FakeService service;
    {
        // The service the program would use, stored the way the program stores it.
        auto settings = settings::SettingsStorage::load(data_dir());
        ASSERT_TRUE(settings->set_server_url(service.base_url()).ok());
    }
    write_file(data_dir() / "token_metadata.json",
               R"({"user_email":"a@example.com","expires_at":1})");
    write_file(data_dir() / "history.json", "[]");
    write_file(data_dir() / "vocabulary.json", "[]");
    write_file(data_dir() / "power_modes.json", "[]");
    // What a save killed a moment ago left: the instance that holds the guard
    // knows no other one is still writing it.
    const auto leftover = data_dir() / ".history.json.0123456789abcdef.tmp";
    write_file(leftover, "[{\"id\":");

    Program program(home());
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(wait_until_ready()) << log_text() << read_file(home() / "program.out");
    EXPECT_FALSE(fs::exists(leftover));

    const auto text = log_text();
    const std::vector<std::string> in_order = {
        "orvane::token_storage: Loaded token metadata for: Some(\"a@example.com\")",
        "orvane::history: Removed leftover temporary file: " + leftover.string(),
        "orvane::history: Loaded 0 history entries",
        "orvane::settings: Loaded settings",
        "orvane::vocabulary: Loaded 0 vocabulary entries",
        "orvane::power_mode: Loaded 0 power mode configurations",
        "orvane::bootstrap::app: [AudioEncoding] Using Opus encoding from settings",
        "[Shortcut] Successfully registered global shortcut: Control+Space",
        "orvane::bootstrap::tray: User logged in: false",
        "Starting power mode watcher",
    };
    std::size_t at = 0;
    for (const auto& line : in_order) {
        const auto found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
        at = found + line.size();
    }
    // Without a cached token nothing is restored.
    EXPECT_EQ(text.find("Restoring stored token"), std::string::npos);
    // The settings window is on screen and the process waits for the user.
    Desktop desktop;
    ASSERT_TRUE(desktop.open());
    EXPECT_TRUE(
        eventually_slow([&] { return desktop.visible_window(kSettingsTitle).has_value(); }, 20s));

    // Neither a dictation nor the pages asked for the service: nothing reached it.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(service.stats().tcp_accepted, 0u);
    // The tray keeps its icon files in a folder of its own while it runs.
    EXPECT_EQ(tray_folders().size(), 1u);

    // A stop request ends the loop; what was logged just before is on disk.
    Program second(home());
    ASSERT_EQ(second.wait(30s), 0);
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(10s), 0);
    // A normal exit releases the application, and with it the tray's folder.
    EXPECT_EQ(tray_folders(), std::vector<std::string>{});
    EXPECT_EQ(log_count("Second instance detected, focusing existing window"), 1u) << log_text();
}

TEST_F(ShellProgram, SecondLaunchHandsOverAndLeavesEveryFileAsItWas) {
    // Files the running instance owns; a second start-up would load (and so
    // rewrite or clear) them.
    {
        auto store = settings::SettingsStorage::load(data_dir());
        store->set_shortcut("Control+Space");
    }
    write_file(data_dir() / "token_metadata.json", R"({"user_email":null,"expires_at":null})");
    write_file(data_dir() / "history.json", "[]");
    write_file(data_dir() / "vocabulary.json", "[]");
    write_file(data_dir() / "power_modes.json", "[]");
    Program first(home());
    ASSERT_TRUE(wait_until_ready()) << log_text() << read_file(home() / "program.out");
    Desktop desktop;
    ASSERT_TRUE(desktop.open());
    std::optional<::Window> settings;
    ASSERT_TRUE(eventually_slow(
        [&] { return (settings = desktop.visible_window(kSettingsTitle)).has_value(); }, 20s));

    // Closing the settings window hides it; the program keeps running.
    desktop.request_close(*settings);
    ASSERT_TRUE(eventually_slow([&] { return !desktop.visible_window(kSettingsTitle); }, 10s));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(first.running());

    const auto before = snapshot();
    ASSERT_FALSE(before.empty());

    Program second(home(), {"--some-argument", "/a/path"});
    // A later launch loads the same libraries before it reaches the hand-over,
    // which on a busy machine takes seconds; what shows it started nothing of
    // its own is the log below, not the time it took.
    EXPECT_EQ(second.wait(30s), 0);
    EXPECT_TRUE(wait_for_log(
        "orvane::bootstrap::app: Second instance detected, focusing existing window", 15s));
    // The running instance brings the settings window back.
    EXPECT_TRUE(
        eventually_slow([&] { return desktop.visible_window(kSettingsTitle).has_value(); }, 10s));
    const auto after = snapshot();
    for (const auto& [name, file] : before) {
        const auto found = after.find(name);
        ASSERT_NE(found, after.end()) << name << " is gone";
        EXPECT_TRUE(found->second == file) << name << " changed";
    }
    for (const auto& [name, file] : after) EXPECT_TRUE(before.count(name)) << name << " is new";
    // The later launch wrote no line of its own (no second start-up).
    EXPECT_EQ(log_count("User logged in"), 1u);
    EXPECT_TRUE(first.running());

    // A launch whose environment names another runtime folder, or none (a
    // cron job, a remote shell), meets the same instance: the guard belongs to
    // the data folder.
    fs::create_directories(home() / "other-run");
    fs::permissions(home() / "other-run", fs::perms::owner_all);
    struct Later {
        const char* what;
        EnvChanges env;
    };
    const Later laters[] = {
        {"another runtime folder", {{"XDG_RUNTIME_DIR", (home() / "other-run").string()}}},
        {"no runtime folder", {{"XDG_RUNTIME_DIR", std::nullopt}}},
        {"a relative runtime folder", {{"XDG_RUNTIME_DIR", "run"}}},
    };
    std::size_t handed_over = 1;
    for (const auto& later : laters) {
        SCOPED_TRACE(later.what);
        ASSERT_TRUE(eventually_slow(
            [&] { return (settings = desktop.visible_window(kSettingsTitle)).has_value(); }, 10s));
        desktop.request_close(*settings);
        ASSERT_TRUE(eventually_slow([&] { return !desktop.visible_window(kSettingsTitle); }, 10s));

        Program launch(home(), {}, later.env);
        EXPECT_EQ(launch.wait(30s), 0) << read_file(home() / "program.out");
        ++handed_over;
        EXPECT_TRUE(eventually_slow(
            [&] {
                return log_count("Second instance detected, focusing existing window") ==
                       handed_over;
            },
            15s))
            << log_text();
        EXPECT_TRUE(eventually_slow(
            [&] { return desktop.visible_window(kSettingsTitle).has_value(); }, 10s));
        EXPECT_TRUE(snapshot() == before) << "a file of the running instance changed";
        EXPECT_EQ(log_count("User logged in"), 1u);
        EXPECT_TRUE(first.running());
    }
    EXPECT_TRUE(fs::is_empty(home() / "other-run"));
}

// A data folder whose socket path would not fit a socket address, and no
// runtime folder: still one instance, reached by a later launch, and the
// running one's files (two history entries among them) stay as they are.
// Where the running instance has no socket at all, a later launch ends with
// an error naming the data folder instead of starting beside it.
TEST_F(ShellProgram,
       ALongDataFolderWithoutARuntimeFolderIsGuardedAndLaterLaunchesDoNotRunBesideIt) {
    const std::string base = (home() / "long").string();
    const fs::path long_home = base + std::string(118 - base.size() - 7, 'x');
    const fs::path data = long_home / "orvane";
    ASSERT_EQ(data.string().size(), 118u);
    fs::create_directories(data);
    write_file(data / "history.json",
               core::json::write_pretty(std::vector<history::HistoryEntry>{
                   {"one", "first", "r", "A", 1, 1}, {"two", "second", "r", "B", 2, 2}}));
    const EnvChanges env = {{"XDG_DATA_HOME", long_home.string()},
                            {"XDG_RUNTIME_DIR", std::nullopt}};
    const auto logs = [&] { return read_program_logs(data); };
    const auto count = [&](const std::string& needle) {
        const auto text = logs();
        std::size_t n = 0;
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            ++n;
        return n;
    };

    {
        Program first(home(), {}, env);
        ASSERT_TRUE(eventually_slow([&] { return count("Starting power mode watcher") == 1; }, 60s))
            << logs() << read_file(home() / "program.out");
        const auto history = read_file(data / "history.json");
        Program second(home(), {}, env);
        EXPECT_EQ(second.wait(30s), 0) << read_file(home() / "program.out");
        EXPECT_TRUE(eventually_slow(
            [&] { return count("Second instance detected, focusing existing window") == 1; }, 15s))
            << logs();
        // The later launch started nothing of its own.
        EXPECT_EQ(count(" starting"), 1u);
        EXPECT_EQ(logs().find("running unguarded"), std::string::npos) << logs();
        EXPECT_EQ(read_file(data / "history.json"), history);
        auto entries = core::json::read_text<std::vector<history::HistoryEntry>>(history);
        ASSERT_TRUE(entries.ok()) << history;
        EXPECT_EQ(entries.value().size(), 2u);
        EXPECT_TRUE(first.running());
        first.signal(SIGTERM);
        ASSERT_TRUE(first.wait(20s).has_value());
    }

    // No place for the socket's address (a folder in its way).
    fs::create_directories(data / "instance" / "instance.address");
    Program first(home(), {}, env);
    ASSERT_TRUE(eventually_slow([&] { return count("Starting power mode watcher") == 2; }, 60s))
        << logs() << read_file(home() / "program.out");
    EXPECT_NE(logs().find("Later launches cannot reach this instance: "), std::string::npos)
        << logs();
    const auto before = fs::file_size(home() / "program.out");
    Program second(home(), {}, env);
    const auto status = second.wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    const auto said = read_file(home() / "program.out").substr(before);
    const std::string message = "Another instance is running for the data folder " + data.string();
    EXPECT_NE(said.find("orvane: " + message), std::string::npos) << said;
    EXPECT_TRUE(eventually_slow([&] { return logs().find(message) != std::string::npos; }, 5s))
        << logs();
    EXPECT_EQ(count("Starting power mode watcher"), 2u);
    EXPECT_TRUE(first.running());
}

TEST_F(ShellProgram, InstanceKilledWithoutCleanUpDoesNotBlockTheNextStart) {
    {
        Program killed(home());
        ASSERT_TRUE(wait_until_ready()) << log_text() << read_file(home() / "program.out");
        killed.signal(SIGKILL);
        ASSERT_TRUE(killed.wait(10s).has_value());
    }
    // It left its socket and the file naming it behind.
    auto named = read_file(data_dir() / "instance" / "instance.address");
    ASSERT_FALSE(named.empty());
    named.pop_back();  // the line's end
    EXPECT_EQ(fs::path(named).parent_path(), home() / "run" / "orvane");
    ASSERT_TRUE(fs::exists(named));

    Program next(home());
    ASSERT_TRUE(eventually_slow([&] { return log_count("Starting power mode watcher") == 2; }, 60s))
        << log_text() << read_file(home() / "program.out");
    EXPECT_TRUE(next.running());
    // And it is the instance a later launch reaches.
    Program later(home());
    EXPECT_EQ(later.wait(30s), 0);
    EXPECT_TRUE(wait_for_log("Second instance detected", 15s));
}

// JACK keeps a database shared by every client of a user in /dev/shm; a
// client that ended in the middle of opening it leaves it locked, and every
// later probe of the sound system (the capture library's first one among
// them) waits on that lock for good. The fixture is such a database, as a
// program that ended inside its probe left it. In a mount namespace of its
// own, the program finds it where JACK looks: its window must still work,
// and the way out must not wait for the probe.
TEST_F(ShellProgram, ASoundSystemThatNeverAnswersLeavesTheWindowsWorkingAndTheExitFree) {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace for a private /dev/shm (needs root)";
    const std::string script =
        "mount -t tmpfs tmpfs /dev/shm && tar xzf '" ORVANE_TEST_DATA_DIR
        "/jack_db_locked.tgz' -C /dev/shm && mv /dev/shm/jack_db-stale /dev/shm/jack_db-$(id -u) "
        "&& exec \"$0\" \"$@\"";
    Program program(home(), {}, {{"ORVANE_LOG", "info,orvane::platform::linux::web_context=debug"}},
                    {"unshare", "-m", "sh", "-c", script});
    ASSERT_GT(program.pid(), 0);
    // The page loads only while the main loop turns, which a setup waiting
    // for the sound system would hold up.
    ASSERT_TRUE(wait_for_log("page loaded in window settings", 60s))
        << log_text() << read_file(home() / "program.out");
    ASSERT_TRUE(wait_until_ready(10s)) << log_text();
    EXPECT_TRUE(
        wait_for_log("Failed to enumerate input devices: the audio system did not answer: "
                     "its first probe made no progress for 3 s",
                     10s))
        << log_text();

    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(15s), 0) << log_text();
    EXPECT_EQ(log_count("The audio system was still busy after 2 s; ending anyway"), 1u)
        << log_text();
}

}  // namespace
}  // namespace orvane::testing
