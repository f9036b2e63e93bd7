// A start that fails before its log opens (the data folder on a read-only
// mount): exit status 101 after one line on standard error, and where a
// display is there and standard error is no terminal (a start from a menu),
// the same line in a message box first, which its button closes. Without a
// display nothing waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "support/run_command.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include "support/xtest_keyboard.hpp"

extern char** environ;

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class StartFailure : public ::testing::Test {
  protected:
    void SetUp() override {
        // A mount of its own needs a mount namespace: a user namespace gives
        // one without privileges.
        if (run_command("unshare -rm true >/dev/null 2>&1 && echo yes") != "yes\n")
            GTEST_SKIP() << "no user and mount namespace here (unshare -rm)";
        fs::create_directories(dir / "data" / "orvane");
        fs::create_directories(dir / "run");
        fs::permissions(dir / "run", fs::perms::owner_all);
    }
    void TearDown() override {
        if (pid > 0 && !status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // The program on a data folder (with its log folder) that is a read-only
    // mount, its standard
    // output and error into a file; `display` false starts it without one.
    void start(bool display) {
        const std::string data = (dir / "data" / "orvane").string();
        std::vector<std::string> argv = {
            "unshare",
            "-rm",
            "sh",
            "-c",
            "mount -t tmpfs tmpfs \"$1\" && mkdir \"$1/logs\" && mount -o remount,ro \"$1\" && "
            "shift && exec \"$@\"",
            "sh",
            data,
            ORVANE_BINARY};
        std::vector<std::string> env_items;
        for (char** e = environ; *e; ++e) {
            const std::string item = *e;
            if (item.rfind("XDG_DATA_HOME=", 0) == 0 || item.rfind("XDG_RUNTIME_DIR=", 0) == 0)
                continue;
            if (!display && item.rfind("DISPLAY=", 0) == 0) continue;
            env_items.push_back(item);
        }
        env_items.push_back("XDG_DATA_HOME=" + (dir / "data").string());
        env_items.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env_items) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (dir / "program.out").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        ASSERT_EQ(posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        started = std::chrono::steady_clock::now();
    }
    bool exited() {
        if (status) return true;
        int raw = 0;
        if (::waitpid(pid, &raw, WNOHANG) == pid)
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return status.has_value();
    }
    std::string output() const { return read_file(dir / "program.out"); }
    // The program's own line (the sound and mount tools may add theirs).
    std::string failure_line() const {
        const std::string out = output();
        const auto at = out.find("orvane: Unable to open log file ");
        if (at == std::string::npos) return {};
        return out.substr(at, out.find('\n', at) - at);
    }

    TempDir dir;
    pid_t pid = -1;
    std::optional<int> status;
    std::chrono::steady_clock::time_point started;
};

TEST_F(StartFailure, TheLineIsShownOnTheDesktopUntilItsButtonIsPressedThenExits101) {
    XTestKeyboard keyboard;
    ASSERT_NE(keyboard.display, nullptr);
    ASSERT_NO_FATAL_FAILURE(start(true));
    std::vector<unsigned long> found;
    ASSERT_TRUE(eventually_slow(
        [&] {
            found = windows_named({"^orvane: Unable to open log file "});
            return !found.empty() || exited();
        },
        30s))
        << output();
    ASSERT_FALSE(found.empty()) << "no notice; exit " << status.value_or(-1) << "\n" << output();
    const std::string line = failure_line();
    ASSERT_FALSE(line.empty()) << output();
    EXPECT_NE(line.find(": Read-only file system"), std::string::npos) << line;
    // The window says the same line as standard error.
    const std::string title =
        run_command("xdotool getwindowname " + std::to_string(found.front()) + " 2>&1");
    EXPECT_EQ(title, line + "\n");
    // It waits for the user.
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(exited()) << output();

    // Its button has the focus: Return presses it.
    run_command("timeout 10 xdotool windowactivate --sync " + std::to_string(found.front()) +
                " 2>&1");
    keyboard.key(XK_Return, true);
    keyboard.key(XK_Return, false);
    ASSERT_TRUE(eventually_slow([&] { return exited(); }, 15s)) << output();
    EXPECT_EQ(status, 101) << output();
    EXPECT_TRUE(windows_named({"^orvane: Unable to open log file "}).empty());
}

TEST_F(StartFailure, WithoutADisplayItExits101AtOnce) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    ASSERT_TRUE(eventually_slow([&] { return exited(); }, 30s)) << output();
    EXPECT_EQ(status, 101) << output();
    EXPECT_NE(failure_line().find(": Read-only file system"), std::string::npos) << output();
}

}  // namespace
}  // namespace orvane::testing
