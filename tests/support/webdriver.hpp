#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace orvane::testing {

// A small W3C WebDriver client over libcurl, and the WebKitWebDriver process
// it talks to (started on a free loopback port, its output in a log file).
class WebDriver {
  public:
    explicit WebDriver(std::filesystem::path log_file);
    ~WebDriver();
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    bool started() const { return pid_ > 0 && port_ > 0; }

    // One request; answers the "value" member (or {"error": ...} on failure).
    nlohmann::json call(const std::string& method, const std::string& path,
                        const nlohmann::json& body = nullptr);

    // Starts a session of `binary` with `args`; empty on failure.
    std::string new_session(const std::string& binary, const nlohmann::json& args);
    void end_session();

    // Script helpers inside the session's current window.
    nlohmann::json execute(const std::string& script,
                           const nlohmann::json& args = nlohmann::json::array());
    nlohmann::json execute_async(const std::string& script,
                                 const nlohmann::json& args = nlohmann::json::array());
    // Polls `script` (a boolean expression body) until it answers true.
    bool wait_for(const std::string& script,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

    const std::string& session() const { return session_; }
    // The driver answered that the open session is gone ("invalid session
    // id"): no later call on it can succeed.
    bool session_lost() const { return session_lost_; }
    // The process the driver started for the session, or -1.
    pid_t browser_pid() const;
    const std::filesystem::path& log_file() const { return log_file_; }

  private:
    std::filesystem::path log_file_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string session_;
    bool session_lost_ = false;
};

}  // namespace orvane::testing
