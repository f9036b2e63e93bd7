#pragma once

// The real program under WebDriver, as the desktop suites drive it: a
// WebKitWebDriver process, one session of the program started with
// --automation, its two windows found by their labels, and the page helpers
// (scripts, waits, reloads, bridge commands) inside the current window.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "support/webdriver.hpp"

namespace orvane::testing {

// Runs `work` on a thread of its own while this thread's default main
// context keeps running, for suites that serve D-Bus objects (a tray
// watcher) the program talks to while a WebDriver call blocks.
void run_off_main(const std::function<void()>& work);

struct ProgramSessionOptions {
    // The program (or a script that starts it) and its arguments.
    std::string binary;
    nlohmann::json args = nlohmann::json::array({"--automation"});
    // Where WebKitWebDriver writes its output (the pages' console included).
    std::filesystem::path log_file;
    // When set, the program is started through a script in this folder that
    // records its process id and, once it ends, its exit status; the session
    // then makes sure the program is gone when it ends.
    std::optional<std::filesystem::path> launcher_dir;
    // Runs each blocking WebDriver call; by default on the calling thread.
    std::function<void(const std::function<void()>&)> run;
};

class ProgramSession {
  public:
    explicit ProgramSession(ProgramSessionOptions options);
    ~ProgramSession();
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    // The driver runs, the session is open and both windows answered.
    bool ready() const;
    // What is missing, with the driver's output, for an assertion message.
    std::string failure() const;

    WebDriver& driver() { return *driver_; }
    const std::map<std::string, std::string>& windows() const { return windows_; }

    // Makes the window with this label ("main" or "settings") current.
    void use_window(const std::string& label);
    nlohmann::json execute(const std::string& script,
                           const nlohmann::json& args = nlohmann::json::array());
    nlohmann::json execute_async(const std::string& script,
                                 const nlohmann::json& args = nlohmann::json::array());
    bool wait_for(const std::string& script,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Reloads the current window's page and waits until its bridge is back.
    bool reload();
    // A command through the page's bridge: {ok: true, value} or {ok: false,
    // error, plain}, plain telling that the rejection was a string.
    nlohmann::json invoke(const std::string& command,
                          const nlohmann::json& args = nlohmann::json::object());

    // WebDriver's own element interactions on the first element matching the
    // CSS selector `css`: null on success, else the driver's error.
    nlohmann::json click(const std::string& css);
    nlohmann::json type(const std::string& css, const std::string& text);
    // Moves the pointer onto the element's centre, as a mouse hovering it.
    nlohmann::json hover(const std::string& css);

    // With a launcher: the program's id once it started, its exit status once
    // it ended.
    std::optional<pid_t> program_pid() const;
    std::optional<int> exit_status() const;
    // The file the launcher writes the exit status to.
    std::optional<std::filesystem::path> status_file() const;

  private:
    // Starts the driver, opens the session and finds the windows.
    void open(const std::string& binary);
    void run(const std::function<void()>& work);
    void switch_to(const std::string& handle);
    // The driver's reference of the element, or the error of the look-up.
    nlohmann::json find(const std::string& css);
    // Runs `act` on the driver's thread with the element matching `css`;
    // the look-up's error when there is none.
    nlohmann::json on_element(const std::string& css,
                              const std::function<nlohmann::json(const nlohmann::json&)>& act);
    std::string element_path(const nlohmann::json& element) const;

    ProgramSessionOptions options_;
    std::unique_ptr<WebDriver> driver_;
    std::map<std::string, std::string> windows_;
    // The last answer that was not a window's label, for failure().
    std::string last_answer_;
};

// Stops a process this suite started, by its id: politely, then for good.
// `child`: the process is our own child and is reaped.
void stop_process(pid_t pid, bool child);

}  // namespace orvane::testing
