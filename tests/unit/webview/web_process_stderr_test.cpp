#include "platform/linux/web_process_stderr.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "core/logging/capture.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace {

using orvane::platform::linux::WebProcessStderr;
using orvane::testing::read_file;
using orvane::testing::TempDir;

// What WebKit's media-capture code prints at a start without a microphone,
// between lines that are not its own; a child started while the capture is
// on, as a web process is, writes it after the program has its own standard
// error back.
const std::string media_lines =
    "Audio capture was requested but no device was found amongst 0 devices\n"
    "BooleanConstraint 12, exact 0, ideal 1\n"
    "MediaConstraint 3 of type 2\n";
const std::string other_first = "(WebKitWebProcess:42): GLib-GObject-WARNING **: a real warning\n";
const std::string other_second = "  Audio capture was requested, said someone else\n";

TEST(WebProcessStderr, MovesWebKitsMediaCaptureLinesToTheLogAndPassesEverythingElseOn) {
    TempDir dir;
    const auto terminal_path = dir.path() / "terminal";
    // This test's standard error is a file: what reaches "the terminal".
    const int original = ::dup(STDERR_FILENO);
    const int terminal = ::open(terminal_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(terminal, 0);
    ::dup2(terminal, STDERR_FILENO);
    ::close(terminal);

    orvane::core::logging::CaptureLog log;
    std::string long_line(70 * 1024, 'x');
    {
        auto capture = WebProcessStderr::capture();
        ASSERT_TRUE(capture);
        // The child waits for a line on its standard input before it writes.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, go[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, go[1]);
        const std::string script =
            "exec >&2; read x; printf '%s' \"$1\"; printf '%s' \"$2\"; "
            "printf '%s' \"$3\"; printf 'no newline at the end'";
        const std::string mixed = other_first + media_lines + other_second;
        const char* argv[] = {"sh", "-c",   script.c_str(), "sh", mixed.c_str(), long_line.c_str(),
                              "\n", nullptr};
        pid_t child = -1;
        ASSERT_EQ(posix_spawnp(&child, "sh", &actions, nullptr, const_cast<char**>(argv), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(go[0]);

        capture->release();
        const std::string own = "the program's own line after the release\n";
        ASSERT_EQ(::write(STDERR_FILENO, own.data(), own.size()), static_cast<ssize_t>(own.size()));
        ASSERT_EQ(::write(go[1], "go\n", 3), 3);
        ::close(go[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The reader has seen the end of the pipe once the child's last text
        // (without a newline, passed on at the end) is there.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read_file(terminal_path).find("no newline at the end") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::dup2(original, STDERR_FILENO);
    ::close(original);

    const std::string seen = read_file(terminal_path);
    EXPECT_EQ(seen, "the program's own line after the release\n" + other_first + other_second +
                        long_line + "\nno newline at the end");
    std::vector<std::string> logged;
    for (const auto& line : log.lines())
        if (line.target == "orvane::platform::linux::web_process") {
            EXPECT_EQ(line.level, spdlog::level::debug) << line.message;
            logged.push_back(line.message);
        }
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "Audio capture was requested but no device was found amongst 0 devices",
                          "BooleanConstraint 12, exact 0, ideal 1",
                          "MediaConstraint 3 of type 2",
                      }));
}

}  // namespace
