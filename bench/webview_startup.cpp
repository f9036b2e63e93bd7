// Start-up and memory of the real program on a private desktop, beside the
// smallest GTK 3 + WebKitGTK window showing the same built UI with the page
// tests' fake bridge and WebKit's default settings (the test tree's
// minimal_webview), measured in the same run:
// - start -> page loaded (median of 10 starts each, the two programs in
//   turns) and start -> tray item
//   registered with the session bus's StatusNotifierWatcher;
// - the PSS of each process tree 8 s after start with the settings window
//   shown (program alone and everything), and again for the program once the
//   settings window is hidden; the number of web processes.
// Figures are printed beside their goals, never judged.
//
// Run directly it starts itself again inside tests/support/desktop-session;
// without Xvfb it reports that and succeeds, so a machine without a display
// does not fail the benchmark run.
#include <dirent.h>
#include <signal.h>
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

#include "bench_process.hpp"
#include "support/line_process.hpp"
#include "support/process_memory.hpp"
#include "support/program_logs.hpp"
#include "support/sni_watcher.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using orvane::bench::fake_bridge_script;
using orvane::bench::footprint;
using orvane::bench::Footprint;
using orvane::bench::spawn;
using orvane::bench::wait_status;

void print_footprint(const char* what, const Footprint& f) {
    std::printf("pss %-40s program %6.1f  web %6.1f  network %5.1f  all %6.1f MB\n", what,
                f.program, f.web, f.network, f.all);
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    wait_status(pid);
}

double median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return (ms[(ms.size() - 1) / 2] + ms[ms.size() / 2]) / 2;
}

void print_median(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("start -> %s: median %.0f ms (min %.0f, max %.0f, %zu starts)\n", what, median(ms),
                ms.front(), ms.back(), ms.size());
}

using orvane::testing::LineProcess;

constexpr int kStarts = 10;
// Both are measured this long after their start, the settings window shown:
// long enough for the start-up work (and its garbage) to be over.
constexpr auto kSettle = std::chrono::seconds(8);

// One start of the yardstick: start -> loaded, and its footprint when `settle`.
bool start_minimal(const fs::path& base, const fs::path& script, int run, bool settle,
                   std::vector<double>& loaded_ms, Footprint& shown) {
    ::setenv("XDG_DATA_HOME", (base / ("minimal-data-" + std::to_string(run))).c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (base / ("minimal-cache-" + std::to_string(run))).c_str(), 1);
    const auto started = Clock::now();
    LineProcess minimal({ORVANE_MINIMAL_WEBVIEW, ORVANE_UI_DIR "/dist", script.string()});
    const auto line = minimal.read_line(started + std::chrono::seconds(60));
    if (!line || line->rfind("loaded", 0) != 0) {
        std::fprintf(stderr, "the minimal window did not load its page\n");
        return false;
    }
    loaded_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    if (settle) {
        std::this_thread::sleep_until(started + kSettle);
        shown = footprint(minimal.pid());
    }
    return true;
}

int measure() {
    const fs::path base = std::getenv("ORVANE_DESKTOP_DIR");
    if (!fs::is_regular_file(ORVANE_UI_DIR "/dist/index.html")) {
        std::printf("webview start-up: skipped, ui/dist is not built (scripts/ui)\n");
        return 0;
    }
    const fs::path script = fake_bridge_script(base, ORVANE_UI_DIR);
    if (script.empty()) {
        std::fprintf(stderr, "cannot write the fake bridge (node and ui/tests are needed)\n");
        return 1;
    }
    std::vector<double> minimal_ms;
    Footprint minimal_shown;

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
    Footprint shown;
    Footprint hidden;
    // The two programs start in turns, so that whatever else the machine is
    // doing meanwhile weighs on both alike.
    for (int run = 0; run < kStarts; ++run) {
        if (!start_minimal(base, script, run, run == kStarts - 1, minimal_ms, minimal_shown))
            return 1;
        const fs::path data_home = base / ("bench-data-" + std::to_string(run));
        fs::create_directories(data_home);
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        // A cache folder as new as the yardstick's.
        ::setenv("XDG_CACHE_HOME", (base / ("bench-cache-" + std::to_string(run))).c_str(), 1);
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
                    orvane::testing::read_program_logs(data_home / "orvane")
                            .find("page loaded in window settings") != std::string::npos)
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
        if (run == kStarts - 1) {
            orvane::testing::pump_until([&] { return Clock::now() >= started + kSettle; },
                                        kSettle + std::chrono::seconds(1));
            shown = footprint(pid);
            // Hide the settings window as a close request does, then let it settle.
            std::system("wmctrl -c 'Orvane 设置' >/dev/null 2>&1");
            std::this_thread::sleep_for(std::chrono::seconds(3));
            hidden = footprint(pid);
        }
        stop(pid);
    }
    std::printf(
        "memory (PSS, summed over each process tree; settings window shown, %lld s "
        "after start unless named)\n",
        static_cast<long long>(kSettle.count()));
    print_footprint("minimal window, default settings", minimal_shown);
    print_footprint("orvane, settings shown", shown);
    print_footprint("orvane, settings hidden", hidden);
    std::printf("ratio all, orvane shown / minimal window: %.2f  (goal: at most 1.00)\n",
                shown.all / minimal_shown.all);
    // WebKit keeps a hidden view's page in memory, so hiding the settings
    // window frees next to nothing; the goal keeps what software drawing and
    // the memory-pressure limits saved (0.78 when they came), with room for
    // the run-to-run spread.
    std::printf("ratio all, orvane hidden / minimal window: %.2f  (goal: at most 0.85)\n",
                hidden.all / minimal_shown.all);
    std::printf("web processes            %d  (goal: 1)\n", shown.web_processes);
    print_median("settings page loaded", startup_ms);
    print_median("minimal window loaded", minimal_ms);
    std::printf("ratio start -> loaded, orvane / minimal window: %.2f  (goal: at most 1.20)\n",
                median(startup_ms) / median(minimal_ms));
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
    return orvane::bench::run_to_end(args);
}
