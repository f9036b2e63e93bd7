// Start-up and memory of the real program on a private desktop: the time from
// start to the settings page being loaded and from start to the tray item
// registering with the session bus's StatusNotifierWatcher (median of the same
// 10 starts), the PSS of the program and of each of its WebKit processes with
// the settings window hidden, and the number of web processes. Figures are
// printed, never judged.
//
// Run directly it starts itself again inside tests/support/desktop-session;
// without Xvfb it reports that and succeeds, so a machine without a display
// does not fail the benchmark run.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sni_watcher.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// The log lines of the program's data folder so far.
std::string program_log(const fs::path& data_home) {
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data_home / "orvane/logs", ec))
        all += read_text(entry.path());
    return all;
}

// Proportional set size in kB from the kernel's rollup.
long pss_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "Pss:") {
            in >> value;
            return value;
        }
        in.ignore(4096, '\n');
    }
    return -1;
}

struct Child {
    pid_t pid;
    std::string name;
};

std::vector<Child> children_of(pid_t parent) {
    std::vector<Child> out;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const std::string pid = entry->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        const std::string line = read_text("/proc/" + pid + "/stat");
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            out.push_back({std::stoi(pid), line.substr(open + 1, close - open - 1)});
    }
    if (proc) closedir(proc);
    return out;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    wait_status(pid);
}

void print_median(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("start -> %s: median %.0f ms (min %.0f, max %.0f, %zu starts)\n", what,
                (ms[(ms.size() - 1) / 2] + ms[ms.size() / 2]) / 2, ms.front(), ms.back(),
                ms.size());
}

int measure() {
    const fs::path base = std::getenv("ORVANE_DESKTOP_DIR");
    // The private desktop has no panel, so this process stands in as the
    // watcher the tray item registers with; it runs on this thread's main
    // context, which the wait below turns.
    orvane::testing::SniWatcher watcher;
    if (!watcher.wait_until_owned(std::chrono::seconds(10))) {
        std::fprintf(stderr, "cannot own the StatusNotifierWatcher name\n");
        return 1;
    }
    std::vector<double> startup_ms;
    std::vector<double> tray_ms;
    for (int run = 0; run < 10; ++run) {
        const fs::path data_home = base / ("bench-data-" + std::to_string(run));
        fs::create_directories(data_home);
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        ::setenv("ORVANE_LOG", "warn,orvane::platform::linux::web_context=debug", 1);
        const std::size_t items_before = watcher.items().size();
        const auto started = Clock::now();
        const pid_t pid = spawn({ORVANE_BINARY});
        if (pid < 0) {
            std::fprintf(stderr, "cannot start %s\n", ORVANE_BINARY);
            return 1;
        }
        const auto since_start = [&] {
            return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        };
        // One wait for both marks, whichever comes first: the registration is
        // checked on every turn of the main context, the log every few turns.
        double loaded_ms = -1;
        double registered_ms = -1;
        int turn = 0;
        orvane::testing::pump_until(
            [&] {
                if (registered_ms < 0 && watcher.items().size() > items_before)
                    registered_ms = since_start();
                if (loaded_ms < 0 && turn++ % 3 == 0 &&
                    program_log(data_home).find("page loaded in window settings") !=
                        std::string::npos)
                    loaded_ms = since_start();
                return loaded_ms >= 0 && registered_ms >= 0;
            },
            std::chrono::seconds(60));
        if (loaded_ms < 0 || registered_ms < 0) {
            std::fprintf(stderr, "%s\n",
                         loaded_ms < 0 ? "the settings page did not load"
                                       : "the tray item did not register");
            stop(pid);
            return 1;
        }
        startup_ms.push_back(loaded_ms);
        tray_ms.push_back(registered_ms);
        if (run == 9) {
            // Hide the settings window as a close request does, then let it settle.
            std::system("wmctrl -c 'Orvane 设置' >/dev/null 2>&1");
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const long own = pss_kb(pid);
            long total = own;
            int web = 0;
            std::printf("pss %-22s %8.1f MB\n", "orvane", own / 1024.0);
            for (const auto& child : children_of(pid)) {
                const long kb = pss_kb(child.pid);
                if (kb < 0) continue;
                total += kb;
                if (child.name.rfind("WebKitWebProces", 0) == 0) ++web;
                std::printf("pss %-22s %8.1f MB\n", child.name.c_str(), kb / 1024.0);
            }
            std::printf("pss %-22s %8.1f MB  (goals: program < 60 MB, all < 250 MB)\n", "all",
                        total / 1024.0);
            std::printf("web processes            %d  (goal: 1)\n", web);
        }
        stop(pid);
    }
    print_median("settings page loaded", startup_ms);
    print_median("tray registered", tray_ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("ORVANE_DESKTOP_DIR")) return measure();
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        std::printf("webview start-up: skipped, no Xvfb for a private desktop\n");
        return 0;
    }
    std::vector<std::string> args = {ORVANE_DESKTOP_SESSION, "--", argv[0]};
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const pid_t pid = spawn(args);
    if (pid < 0) return 1;
    return wait_status(pid);
}
