/*
 * Starts the program through WebKitWebDriver, collects its windows by label and passes every page
 * or element request on to the driver. Public calls wrap their driver work in run(), which hands
 * it to the caller's hook when there is one; the private helpers talk to the driver directly
 * because they are called inside such work. With a launcher folder, small files written by a shell
 * script tell the program's id and exit status, which the destructor uses to end a program that
 * outlived its session.
 */
#include "support/program_session.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <thread>

#include "support/run_command.hpp"
#include "support/sni_watcher.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

// WebDriver adds the callback as the last argument. A rejection is answered as a value too, so the
// caller sees it at once and not as a script timeout; undefined becomes null because JSON has no
// such value.
constexpr const char* invoke_script = R"JS(
  const [command, args, done] = arguments;
  window.__ORVANE_IPC__.invoke(command, args).then(
    (value) => done({ ok: true, value: value === undefined ? null : value }),
    (error) => done({ ok: false, error: String(error), plain: typeof error === 'string' }));
)JS";

// The member a WebDriver element reference is known by.
constexpr const char* element_key = "element-6066-11e4-a52e-4f735466cecf";

constexpr const char* page_ready =
    "return document.readyState === 'complete' && !!window.__ORVANE_IPC__;";

// WebDriver ends a session by stopping what it started: the script passes
// that on to the program and keeps its id and exit status.
std::string write_launcher(const std::filesystem::path& dir, const std::string& binary) {
    // The program runs in the background so that the shell can act on TERM while it waits. A
    // signal makes `wait` return early with the signal's status, such as 143 for TERM, hence the
    // loop that waits again while the program is there. The status is written aside and then
    // moved, so a reader finds either no file or a whole one.
    const auto launcher = dir / "launch.sh";
    const std::string status_tmp = shell_quoted((dir / "status.tmp").string());
    std::ofstream(launcher, std::ios::binary)
        << "#!/bin/sh\n"
        << shell_quoted(binary) << " \"$@\" &\n"
        << "child=$!\n"
        << "echo $child > " << shell_quoted((dir / "program.pid").string()) << "\n"
        << "trap 'kill $child 2>/dev/null' TERM INT\n"
        << "wait $child\n"
        << "status=$?\n"
        << "while kill -0 $child 2>/dev/null; do wait $child; status=$?; done\n"
        << "echo $status > " << status_tmp << "\n"
        << "mv " << status_tmp << " " << shell_quoted((dir / "status").string()) << "\n";
    ::chmod(launcher.c_str(), 0755);
    return launcher.string();
}

// Signal 0 delivers nothing and just tests for the process. Ids of 0 and below address groups, so
// they are ruled out first. A process that ended but was not reaped still counts as alive.
bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

}  // namespace

// `work` must not throw: an exception leaving the thread would end the whole test binary. The join
// waits for `work` even when the 120 seconds of pumping have run out, so the captured references
// stay valid.
void run_off_main(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    pump_until([&] { return done.load(); }, 120s);
    worker.join();
}

void stop_process(pid_t pid, bool child) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // Up to 100 rounds of 50 ms, about 5 seconds, before the kill. An own child is polled with
    // waitpid, which also reaps it; a plain signal test would go on seeing it as a zombie.
    for (int i = 0; i < 100; ++i) {
        if (child ? ::waitpid(pid, nullptr, WNOHANG) == pid : !alive(pid)) return;
        std::this_thread::sleep_for(50ms);
    }
    ::kill(pid, SIGKILL);
    if (child) ::waitpid(pid, nullptr, 0);
}

ProgramSession::ProgramSession(ProgramSessionOptions options) : options_(std::move(options)) {
    std::string binary = options_.binary;
    if (options_.launcher_dir) binary = write_launcher(*options_.launcher_dir, binary);
    run([&] {
        open(binary);
        // Now and then, with several suites starting at once, WebKitWebDriver
        // drops the session it just opened while the program runs on, and
        // answers "invalid session id" from then on. Only that case is met
        // with a second start, in a program and driver of their own; a
        // program that ended is a failure to report.
        if (!driver_ || !driver_->session_lost()) return;
        const pid_t started = driver_->browser_pid();
        if (!alive(started)) return;
        std::cerr << "ProgramSession: WebKitWebDriver lost the session while the program ran; "
                     "starting the program once more\n";
        // The first program ends before the next starts: a second instance
        // would hand over to it and end.
        stop_process(started, false);
        // With a launcher the driver started the script, so the program's recorded id is checked
        // separately.
        if (const auto pid = program_pid(); pid && alive(*pid)) stop_process(*pid, false);
        // Handles of the lost session must go as well: two old entries would satisfy the window
        // search in open() before it began.
        driver_.reset();
        windows_.clear();
        std::error_code ec;
        // The first driver's log is kept under another name, since the second start uses the same
        // path. A failed rename is ignored.
        std::filesystem::rename(options_.log_file, options_.log_file.string() + ".lost-session",
                                ec);
        if (options_.launcher_dir) {
            // Left in place, these files would describe the first program, and its exit status
            // would keep the destructor from stopping the second.
            std::filesystem::remove(*options_.launcher_dir / "program.pid", ec);
            std::filesystem::remove(*options_.launcher_dir / "status", ec);
        }
        open(binary);
    });
}

// Failures do not throw: an early return leaves the session or the windows incomplete, which
// ready() reports and failure() explains.
void ProgramSession::open(const std::string& binary) {
    last_answer_.clear();
    driver_ = std::make_unique<WebDriver>(options_.log_file);
    if (!driver_->started()) return;
    driver_->new_session(binary, options_.args);
    if (driver_->session().empty()) return;
    // Both windows by their labels, within one deadline. The list of
    // handles is read again on every round: on a loaded machine a window
    // can answer with an error at first, and a handle read too early is
    // not waited on for the whole deadline.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (windows_.size() < 2 && !driver_->session_lost() &&
           std::chrono::steady_clock::now() < deadline) {
        const auto handles =
            driver_->call("GET", "/session/" + driver_->session() + "/window/handles");
        last_answer_ = handles.dump();
        if (handles.is_array()) {
            for (const auto& handle : handles) {
                const auto id = handle.get<std::string>();
                bool known = false;
                // The map is keyed by label, so a handle is looked up among the values; windows
                // already named are not queried again.
                for (const auto& [label, known_id] : windows_) known = known || known_id == id;
                if (known) continue;
                switch_to(id);
                // The label is null until the page has loaded and its bridge exists. Such a handle
                // stays unknown and is asked again in the next round, 100 ms later.
                const auto label = driver_->execute(
                    "return document.readyState === 'complete' && window.__ORVANE_IPC__ "
                    "? window.__ORVANE_IPC__.label : null;");
                if (label.is_string()) {
                    windows_[label.get<std::string>()] = id;
                } else {
                    last_answer_ = label.dump();
                }
            }
        }
        if (windows_.size() < 2) std::this_thread::sleep_for(100ms);
    }
}

// The driver goes first, which gives the program the chance to end with its session. It is stopped
// by id just when no exit status has been recorded; without a launcher there is no id and nothing
// more is done.
ProgramSession::~ProgramSession() {
    run([&] { driver_.reset(); });
    if (const auto pid = program_pid(); pid && !exit_status()) stop_process(*pid, false);
}

bool ProgramSession::ready() const {
    return driver_ && driver_->started() && !driver_->session().empty() && windows_.size() == 2;
}

std::string ProgramSession::failure() const {
    if (!driver_ || !driver_->started()) return "WebKitWebDriver did not start";
    std::string what = driver_->session().empty() ? "no session" : "windows found: ";
    for (const auto& [label, handle] : windows_) what += label + " ";
    if (!last_answer_.empty()) what += "\nlast answer: " + last_answer_;
    return what + "\n" + read_file(driver_->log_file());
}

// Callers capture locals by reference and read them right after, so a hook must not return before
// `work` has finished.
void ProgramSession::run(const std::function<void()>& work) {
    if (options_.run) {
        options_.run(work);
    } else {
        work();
    }
}

void ProgramSession::switch_to(const std::string& handle) {
    driver_->call("POST", "/session/" + driver_->session() + "/window", {{"handle", handle}});
}

// The label must be one that open() found; at() throws for others.
void ProgramSession::use_window(const std::string& label) {
    run([&] { switch_to(windows_.at(label)); });
}

nlohmann::json ProgramSession::execute(const std::string& script, const nlohmann::json& args) {
    nlohmann::json out;
    run([&] { out = driver_->execute(script, args); });
    return out;
}

nlohmann::json ProgramSession::execute_async(const std::string& script,
                                             const nlohmann::json& args) {
    nlohmann::json out;
    run([&] { out = driver_->execute_async(script, args); });
    return out;
}

bool ProgramSession::wait_for(const std::string& script, std::chrono::milliseconds timeout) {
    bool ok = false;
    run([&] { ok = driver_->wait_for(script, timeout); });
    return ok;
}

// False when the bridge is not back within the driver's default wait.
bool ProgramSession::reload() {
    bool ok = false;
    run([&] {
        driver_->call("POST", "/session/" + driver_->session() + "/refresh");
        ok = driver_->wait_for(page_ready);
    });
    return ok;
}

nlohmann::json ProgramSession::invoke(const std::string& command, const nlohmann::json& args) {
    return execute_async(invoke_script, nlohmann::json::array({command, args}));
}

nlohmann::json ProgramSession::find(const std::string& css) {
    return driver_->call("POST", "/session/" + driver_->session() + "/element",
                         {{"using", "css selector"}, {"value", css}});
}

// Look-up and action share one run() call. An answer without the reference member is the look-up's
// error and is returned as it stands, without calling `act`.
nlohmann::json ProgramSession::on_element(
    const std::string& css, const std::function<nlohmann::json(const nlohmann::json&)>& act) {
    nlohmann::json out;
    run([&] {
        const auto element = find(css);
        out = element.contains(element_key) ? act(element) : element;
    });
    return out;
}

std::string ProgramSession::element_path(const nlohmann::json& element) const {
    return "/session/" + driver_->session() + "/element/" + element[element_key].get<std::string>();
}

nlohmann::json ProgramSession::click(const std::string& css) {
    return on_element(css, [&](const nlohmann::json& element) {
        return driver_->call("POST", element_path(element) + "/click");
    });
}

// WebDriver types at the end of a field's present text and does not clear it first.
nlohmann::json ProgramSession::type(const std::string& css, const std::string& text) {
    return on_element(css, [&](const nlohmann::json& element) {
        return driver_->call("POST", element_path(element) + "/value", {{"text", text}});
    });
}

nlohmann::json ProgramSession::hover(const std::string& css) {
    return on_element(css, [&](const nlohmann::json& element) {
        // With an element as origin, the offsets count from its centre, so 0, 0 is the centre
        // itself. Duration 0 makes the move a single jump.
        const nlohmann::json move = {
            {"type", "pointerMove"}, {"duration", 0}, {"origin", element}, {"x", 0}, {"y", 0}};
        const nlohmann::json actions = {{"actions",
                                         {{{"type", "pointer"},
                                           {"id", "mouse"},
                                           {"parameters", {{"pointerType", "mouse"}}},
                                           {"actions", {move}}}}}};
        return driver_->call("POST", "/session/" + driver_->session() + "/actions", actions);
    });
}

// Empty without a launcher, and also while the script has not yet written the id.
std::optional<pid_t> ProgramSession::program_pid() const {
    if (!options_.launcher_dir) return std::nullopt;
    const std::string text = read_file(*options_.launcher_dir / "program.pid");
    if (text.empty()) return std::nullopt;
    return static_cast<pid_t>(std::stoi(text));
}

std::optional<std::filesystem::path> ProgramSession::status_file() const {
    if (!options_.launcher_dir) return std::nullopt;
    return *options_.launcher_dir / "status";
}

// Presence and value differ: a clean end is a set optional holding 0, while an empty one means no
// status is recorded. The shell reports death by signal as 128 plus its number, so a segmentation
// fault reads 139.
std::optional<int> ProgramSession::exit_status() const {
    const auto file = status_file();
    if (!file) return std::nullopt;
    const std::string text = read_file(*file);
    if (text.empty()) return std::nullopt;
    return std::stoi(text);
}

}  // namespace orvane::testing
