// What the real program costs while it waits in the tray, and whether its
// memory stays flat over a day of dictations, on a private desktop with a
// compositor, beside the smallest GTK 3 + WebKitGTK window showing the same
// built UI (the test tree's minimal_webview), measured in the same run:
// - wake-ups (voluntary context switches of every thread of each process
//   tree) and CPU time per minute, the program signed in and connected to
//   the fake service, first with its windows hidden and the yardstick's
//   window hidden too, then with the settings window and the yardstick's
//   window shown and left alone; the threads that wake the most;
// - the PSS of the program's tree and of its web process before any
//   dictation and after 10, 100 and 200 dictations (the shortcut held through
//   XTest, the test microphone, the answer typed into a text window of
//   another process), and their anonymous memory, which unlike the PSS
//   other processes on the machine do not move.
// The measuring windows are short (ORVANE_BENCH_WINDOW_S, 30 s by default)
// and extrapolated per minute. ORVANE_BENCH_PROGRAM names another build of
// the program to measure (an earlier one, for a before-and-after);
// ORVANE_BENCH_TRACE prints the program's wake-ups second by second, and
// ORVANE_BENCH_MAPS_DIR keeps the memory maps at each count of dictations.
// Figures are printed beside their goals, never judged.
//
// Run directly it starts itself again on a private desktop with the test
// microphone and a keyring of its own (the sign-in outlives the program: it
// signs in once under WebDriver, then runs as a user starts it); without
// Xvfb it reports that and succeeds.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.hpp"
#include "settings/settings_storage.hpp"
#include "support/fake_rest.hpp"
#include "support/fake_service.hpp"
#include "support/line_process.hpp"
#include "support/process_memory.hpp"
#include "support/program_session.hpp"
#include "support/run_command.hpp"
#include "support/sni_watcher.hpp"
#include "support/text_target.hpp"

// After the others: Xlib defines None and Bool as macros.
#include "support/xtest_keyboard.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orvane::bench::fake_bridge_script;
using orvane::bench::footprint;
using orvane::bench::Footprint;
using orvane::bench::spawn;
using orvane::bench::wait_status;
using orvane::testing::children_of;

const std::string email = "ann@example.com";
const std::string password = "secret-pass-7";
// Under 6 bytes: typed, so a dictation needs no clipboard round.
const std::string answer = "ok";

// Turns this thread's main context (the tray watcher lives there) for `d`,
// asleep in between.
void pump_for(std::chrono::milliseconds d) {
    bool done = false;
    const guint source = g_timeout_add(
        static_cast<guint>(d.count()),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &done);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    (void)source;
}

template <class Done>
bool pump_until(Done done, std::chrono::milliseconds timeout) {
    return orvane::testing::pump_until(done, timeout);
}

// ---- what a process tree does, read from /proc ----

struct ThreadCount {
    std::string name;  // "process/thread"
    long long voluntary = 0;
};

struct TreeSample {
    std::map<pid_t, ThreadCount> threads;  // by thread id
    long long cpu_ticks = 0;               // user + system, living threads and ended ones
};

std::string status_field(const std::string& status, const std::string& key) {
    const auto at = status.find("\n" + key + ":");
    if (at == std::string::npos) return {};
    const auto start = status.find_first_not_of(" \t", at + key.size() + 2);
    const auto end = status.find('\n', start);
    return status.substr(start, end - start);
}

std::string command_name(pid_t pid) {
    std::string name = orvane::testing::read_file("/proc/" + std::to_string(pid) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

void sample_tree(pid_t pid, TreeSample& out) {
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = orvane::testing::read_file(base + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return;
    // Fields after the name: state is the 3rd field, utime the 14th, stime the 15th.
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    out.cpu_ticks += utime + stime;
    const std::string process = command_name(pid);
    if (DIR* tasks = opendir((base + "/task").c_str())) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            // A line break first, so the first field is found as the others.
            const std::string status =
                "\n" + orvane::testing::read_file(base + "/task/" + entry->d_name + "/status");
            const std::string count = status_field(status, "voluntary_ctxt_switches");
            if (count.empty()) continue;
            ThreadCount& t = out.threads[std::atoi(entry->d_name)];
            t.name = process + "/" + status_field(status, "Name");
            t.voluntary = std::stoll(count);
        }
        closedir(tasks);
    }
    for (const auto& child : children_of(pid)) sample_tree(child.pid, out);
}

TreeSample sample(pid_t pid) {
    TreeSample s;
    sample_tree(pid, s);
    return s;
}

// What a tree did between two samples, per minute.
struct Activity {
    double wakeups_per_min = 0;
    double cpu_ms_per_min = 0;
    std::vector<std::pair<double, std::string>> busiest;  // wake-ups per minute, thread
};

Activity activity(const TreeSample& before, const TreeSample& after, double seconds) {
    Activity a;
    const double per_min = 60.0 / seconds;
    std::map<std::string, double> by_name;
    for (const auto& [tid, t] : after.threads) {
        const auto was = before.threads.find(tid);
        const long long delta =
            t.voluntary - (was == before.threads.end() ? 0 : was->second.voluntary);
        a.wakeups_per_min += delta * per_min;
        by_name[t.name] += delta * per_min;
    }
    a.cpu_ms_per_min =
        (after.cpu_ticks - before.cpu_ticks) * 1000.0 / sysconf(_SC_CLK_TCK) * per_min;
    for (const auto& [name, n] : by_name)
        if (n > 0) a.busiest.emplace_back(n, name);
    std::sort(a.busiest.rbegin(), a.busiest.rend());
    return a;
}

// ---- the programs ----

// The program measured: this build's, unless another is named.
std::string program_binary() {
    const char* other = std::getenv("ORVANE_BENCH_PROGRAM");
    return other && *other ? other : ORVANE_BINARY;
}

double window_seconds() {
    const char* text = std::getenv("ORVANE_BENCH_WINDOW_S");
    const double s = text ? std::atof(text) : 0;
    return s > 0 ? s : 30;
}

struct IdleFigures {
    Activity program, minimal;
};

struct MemoryFigures {
    int dictations = 0;
    Footprint at;
};

// Both programs, started once for every benchmark of the run.
class Bench {
  public:
    static Bench& get() {
        static Bench bench;
        return bench;
    }

    const std::string& failure() const { return failure_; }

    // Both programs hidden (`shown` false) or their main windows shown, then
    // left alone for the window.
    std::optional<IdleFigures> idle(bool shown) {
        if (!failure_.empty()) return std::nullopt;
        if (shown) {
            // A second launch shows the settings window, as a user's does.
            if (orvane::bench::run_to_end({program_binary()}) != 0)
                return fail("second launch failed");
            minimal_->write_line("show");
        } else {
            hide_settings();
            minimal_->write_line("hide");
        }
        // What the change itself set going is over by then: a shown settings
        // page probes the microphone (up to 5 s) and WebKit lets go of a
        // hidden page's drawing some seconds after the hide.
        pump_for(20s);
        const double seconds = window_seconds();
        const auto started = Clock::now();
        const TreeSample p0 = sample(pid_), m0 = sample(minimal_->pid());
        if (std::getenv("ORVANE_BENCH_TRACE")) {
            // Second by second, for finding what wakes the program.
            TreeSample last = p0;
            for (int i = 0; i < static_cast<int>(seconds); ++i) {
                pump_for(1s);
                const TreeSample now = sample(pid_);
                const Activity a = activity(last, now, 1);
                std::fprintf(stderr, "%s %2d s: %4.0f wake-ups/min", shown ? "shown" : "hidden", i,
                             a.wakeups_per_min);
                for (std::size_t t = 0; t < a.busiest.size() && t < 4; ++t)
                    std::fprintf(stderr, " %s %.0f", a.busiest[t].second.c_str(),
                                 a.busiest[t].first / 60);
                std::fprintf(stderr, "\n");
                last = now;
            }
        } else {
            pump_for(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
        }
        const TreeSample p1 = sample(pid_), m1 = sample(minimal_->pid());
        const double took = std::chrono::duration<double>(Clock::now() - started).count();
        return IdleFigures{activity(p0, p1, took), activity(m0, m1, took)};
    }

    // Dictates until `count` dictations were made in all, then lets the tree
    // rest a little and reads its footprint.
    std::optional<MemoryFigures> dictate_until(int count) {
        if (!failure_.empty()) return std::nullopt;
        if (!target_) {
            hide_settings();
            minimal_->write_line("hide");
            target_ = std::make_unique<orvane::testing::TextTarget>();
            pump_for(3s);
            keep_maps("before");
            before_dictations_ = footprint(pid_);
        }
        while (dictations_ < count) {
            if (!dictate()) return fail("dictation " + std::to_string(dictations_ + 1) + " failed");
            ++dictations_;
        }
        pump_for(3s);
        keep_maps("after-" + std::to_string(dictations_));
        return MemoryFigures{dictations_, footprint(pid_)};
    }

    const Footprint& before_dictations() const { return before_dictations_; }

  private:
    Bench() {
        try {
            start();
        } catch (const std::exception& e) {
            failure_ = e.what();
        }
    }
    ~Bench() {
        target_.reset();
        if (pid_ > 0) orvane::testing::stop_process(pid_, true);
    }

    std::nullopt_t fail(const std::string& what) {
        if (failure_.empty()) failure_ = what;
        return std::nullopt;
    }

    // With ORVANE_BENCH_MAPS_DIR: the memory maps of the program and its
    // web process, for finding where the memory went.
    void keep_maps(const std::string& when) {
        const char* dir = std::getenv("ORVANE_BENCH_MAPS_DIR");
        if (!dir) return;
        fs::create_directories(dir);
        orvane::testing::write_file(
            fs::path(dir) / ("program-" + when),
            orvane::testing::read_file("/proc/" + std::to_string(pid_) + "/smaps"));
        for (const auto& child : children_of(pid_))
            if (child.name.rfind("WebKitWebProces", 0) == 0)
                orvane::testing::write_file(
                    fs::path(dir) / ("web-" + when),
                    orvane::testing::read_file("/proc/" + std::to_string(child.pid) + "/smaps"));
    }

    void hide_settings() {
        // As a close request does.
        orvane::testing::run_command("wmctrl -c 'Orvane 设置' 2>&1");
    }

    void start() {
        const fs::path base = std::getenv("ORVANE_DESKTOP_DIR");
        if (!fs::is_regular_file(ORVANE_UI_DIR "/dist/index.html")) {
            failure_ = "ui/dist is not built (scripts/ui)";
            return;
        }
        if (!std::getenv("PULSE_SERVER")) {
            failure_ = "no test microphone";
            return;
        }
        const fs::path script = fake_bridge_script(base, ORVANE_UI_DIR);
        if (script.empty()) {
            failure_ = "cannot write the fake bridge (node and ui/tests are needed)";
            return;
        }
        watcher_ = std::make_unique<orvane::testing::SniWatcher>();
        if (!watcher_->wait_until_owned(10s)) {
            failure_ = "cannot own the StatusNotifierWatcher name";
            return;
        }
        rest_.add_account({email, password, "user-7", std::string("Ann"), "pro"});
        orvane::testing::FakeServiceOptions options;
        options.transcript = answer;
        options.ai_deltas = {"o", "k"};
        options.ai_result = answer;
        options.record_messages = false;
        service_ = std::make_unique<orvane::testing::FakeService>(options);
        rest_.serve_on(*service_);
        const fs::path data = base / "data" / "orvane";
        if (!orvane::settings::SettingsStorage::load(data)
                 ->set_server_url(service_->base_url())
                 .ok()) {
            failure_ = "cannot write the settings";
            return;
        }
        if (!sign_in(base)) return;

        ::setenv("ORVANE_LOG", "warn", 1);
        const std::size_t opened = service_->stats().sessions_opened;
        pid_ = spawn({program_binary()});
        if (pid_ < 0) {
            failure_ = "cannot start the program";
            return;
        }
        // Signed in from the keyring, its pages connect.
        if (!pump_until([&] { return service_->stats().sessions_opened > opened; }, 60s)) {
            failure_ = "the program did not connect after its start";
            return;
        }
        minimal_ = std::make_unique<orvane::testing::LineProcess>(std::vector<std::string>{
            ORVANE_MINIMAL_WEBVIEW, ORVANE_UI_DIR "/dist", script.string()});
        std::optional<std::string> line;
        pump_until(
            [&] {
                line = minimal_->read_line(Clock::now() + 10ms);
                return line.has_value();
            },
            60s);
        if (!line || line->rfind("loaded", 0) != 0) {
            failure_ = "the minimal window did not load its page";
            return;
        }
        // The start-up work of both (and its garbage) is over by then.
        pump_for(10s);
    }

    // Once, under WebDriver: the sign-in stays in the keyring for the
    // program's next start.
    bool sign_in(const fs::path& base) {
        ::setenv("ORVANE_LOG", "warn", 1);
        orvane::testing::ProgramSessionOptions options;
        options.binary = program_binary();
        fs::create_directories(base / "sign-in");
        options.log_file = base / "sign-in" / "webdriver.log";
        options.launcher_dir = base / "sign-in";
        options.run = orvane::testing::run_off_main;
        orvane::testing::ProgramSession session(std::move(options));
        if (!session.ready()) {
            failure_ = "the program did not start under WebDriver: " + session.failure();
            return false;
        }
        session.use_window("settings");
        const auto login = session.invoke("login", {{"email", email}, {"password", password}});
        if (login.value("ok", false) != true) {
            failure_ = "sign-in failed: " + login.dump();
            return false;
        }
        return true;
    }

    bool panel_shown() {
        return orvane::testing::run_command(
                   "xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null")
                   .find_first_of("0123456789") != std::string::npos;
    }

    // One dictation: the shortcut held until the first frames reached the
    // service, the answer typed into the text window, the panel gone again.
    bool dictate() {
        target_->clear();
        const std::size_t starts = service_->stats().start_arrivals.size();
        keyboard_.press({XK_Control_L, XK_space});
        const bool recording = service_->wait_until(
            [&](const auto& s) { return s.first_frame_arrivals.size() > starts; }, 10s);
        if (recording) std::this_thread::sleep_for(200ms);
        keyboard_.release({XK_Control_L, XK_space});
        if (!recording) return false;
        if (!target_->wait_for_text(answer, 15s)) return false;
        return pump_until([&] { return !panel_shown(); }, 10s);
    }

    std::string failure_;
    std::unique_ptr<orvane::testing::SniWatcher> watcher_;
    orvane::testing::FakeRest rest_;
    std::unique_ptr<orvane::testing::FakeService> service_;
    pid_t pid_ = -1;
    std::unique_ptr<orvane::testing::LineProcess> minimal_;
    std::unique_ptr<orvane::testing::TextTarget> target_;
    orvane::testing::XTestKeyboard keyboard_;
    int dictations_ = 0;
    Footprint before_dictations_;
};

// The figures again after the run, with their goals.
std::vector<std::string> summary;

void print_activity(const char* what, const IdleFigures& f) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s: wake-ups per minute program %.0f, minimal window %.0f (ratio %.2f, goal: "
                  "at most 2.00); CPU per minute program %.0f ms, minimal window %.0f ms (ratio "
                  "%.2f, goal: at most 2.00)",
                  what, f.program.wakeups_per_min, f.minimal.wakeups_per_min,
                  f.program.wakeups_per_min / std::max(1.0, f.minimal.wakeups_per_min),
                  f.program.cpu_ms_per_min, f.minimal.cpu_ms_per_min,
                  f.program.cpu_ms_per_min / std::max(1.0, f.minimal.cpu_ms_per_min));
    summary.emplace_back(line);
    for (const auto* tree : {&f.program, &f.minimal}) {
        std::string busiest = tree == &f.program ? "  program's busiest threads:"
                                                 : "  minimal window's busiest threads:";
        for (std::size_t i = 0; i < tree->busiest.size() && i < 8; ++i) {
            std::snprintf(line, sizeof line, " %s %.0f;", tree->busiest[i].second.c_str(),
                          tree->busiest[i].first);
            busiest += line;
        }
        summary.push_back(busiest);
    }
}

void idle(benchmark::State& state, bool shown) {
    std::optional<IdleFigures> figures;
    for (auto _ : state) {
        const auto started = Clock::now();
        figures = Bench::get().idle(shown);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
    if (!figures) {
        state.SkipWithError(Bench::get().failure().c_str());
        return;
    }
    state.counters["program_wakeups_per_min"] = figures->program.wakeups_per_min;
    state.counters["minimal_wakeups_per_min"] = figures->minimal.wakeups_per_min;
    state.counters["program_cpu_ms_per_min"] = figures->program.cpu_ms_per_min;
    state.counters["minimal_cpu_ms_per_min"] = figures->minimal.cpu_ms_per_min;
    print_activity(shown ? "shown and left alone" : "hidden", *figures);
}

void BM_IdleHidden(benchmark::State& state) { idle(state, false); }
void BM_IdleShown(benchmark::State& state) { idle(state, true); }

void BM_DictationMemory(benchmark::State& state) {
    std::vector<MemoryFigures> points;
    for (auto _ : state) {
        const auto started = Clock::now();
        for (int count : {10, 100, 200}) {
            auto figures = Bench::get().dictate_until(count);
            if (!figures) break;
            points.push_back(*figures);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
    }
    if (points.size() != 3) {
        state.SkipWithError(Bench::get().failure().c_str());
        return;
    }
    const Footprint& before = Bench::get().before_dictations();
    char line[512];
    std::snprintf(line, sizeof line, "pss %-16s program %6.1f  web %6.1f  all %6.1f MB", "before",
                  before.program, before.web, before.all);
    summary.emplace_back(line);
    for (const auto& p : points) {
        std::snprintf(line, sizeof line, "pss after %-10d program %6.1f  web %6.1f  all %6.1f MB",
                      p.dictations, p.at.program, p.at.web, p.at.all);
        summary.emplace_back(line);
        state.counters["all_mb_after_" + std::to_string(p.dictations)] = p.at.all;
        state.counters["web_mb_after_" + std::to_string(p.dictations)] = p.at.web;
    }
    std::snprintf(line, sizeof line,
                  "web process, first 10 dictations: %+.1f MB (goal: at most 20); whole tree, "
                  "dictations 11 to 200: %+.1f MB (goal: at most 15)",
                  points[0].at.web - before.web, points[2].at.all - points[0].at.all);
    summary.emplace_back(line);
    std::snprintf(line, sizeof line,
                  "anonymous memory: web process before %.1f, first 10 dictations %+.1f MB; "
                  "whole tree after 10 %.1f, dictations 11 to 200 %+.1f MB",
                  before.web_anon, points[0].at.web_anon - before.web_anon, points[0].at.all_anon,
                  points[2].at.all_anon - points[0].at.all_anon);
    summary.emplace_back(line);
}

BENCHMARK(BM_IdleHidden)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleShown)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_DictationMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("ORVANE_DESKTOP_DIR")) {
        if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
            std::printf("tray footprint: skipped, no Xvfb for a private desktop\n");
            return 0;
        }
        std::vector<std::string> args = {ORVANE_DESKTOP_SESSION, "--compositor",      "--",
                                         ORVANE_WITH_MICROPHONE, ORVANE_WITH_KEYRING, argv[0]};
        for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
        return orvane::bench::run_to_end(args);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& line : summary) std::printf("%s\n", line.c_str());
    benchmark::Shutdown();
    return 0;
}
