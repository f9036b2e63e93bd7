// The program started from a terminal, as a new user starts it after
// editing settings.json by hand, on a desktop without a tray: each of the
// two things that leave them stuck says so once on the terminal (the log
// has it too), and a start whose standard error is a file says neither.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kRefused = "settings.json is not used, the defaults are:";
constexpr const char* kNoTray = "orvane: no tray host on this desktop, so no tray menu";

std::size_t count_of(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class TerminalStart : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* sub : {"run", "data/orvane"}) fs::create_directories(dir / sub);
        fs::permissions(dir / "run", fs::perms::owner_all);
        // What a user writes who knows only the one key they want.
        std::ofstream(dir / "data" / "orvane" / "settings.json")
            << R"({"server_url": "http://127.0.0.1:9"})";
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::unsetenv("ORVANE_LOG");
    }

    // Reads the program's terminal until both lines came or it ended; then
    // stops it.
    std::string run_on_terminal() {
        int master = -1;
        const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execl(ORVANE_BINARY, ORVANE_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string out;
        if (pid < 0) return out;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (
            std::chrono::steady_clock::now() < deadline &&
            (out.find(kRefused) == std::string::npos || out.find(kNoTray) == std::string::npos)) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(master);
        return out;
    }

    TempDir dir;
};

TEST_F(TerminalStart, ARefusedSettingsFileAndAMissingTrayEachSayOneLine) {
    const std::string out = run_on_terminal();
    EXPECT_EQ(count_of(out, kRefused), 1u) << out;
    EXPECT_NE(out.find("missing field `asr_language`"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, kNoTray), 1u) << out;
}

TEST_F(TerminalStart, AStartWithoutATerminalLeavesTheLinesToTheLog) {
    const auto out_file = dir / "program.out";
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        execl(ORVANE_BINARY, ORVANE_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The log's own line for the refused file comes before the tray's
    // warning; both are written once the tray is set up.
    const auto logs = dir / "data" / "orvane" / "logs";
    std::string log;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline &&
           log.find("Tray icon not shown yet") == std::string::npos) {
        std::this_thread::sleep_for(100ms);
        log.clear();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(logs, ec)) {
            std::ifstream in(entry.path());
            log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_NE(log.find("Failed to parse settings file"), std::string::npos) << log;
    std::ifstream in(out_file);
    const std::string out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(out.find(kRefused), std::string::npos) << out;
    EXPECT_EQ(out.find(kNoTray), std::string::npos) << out;
}

}  // namespace
}  // namespace orvane::testing
