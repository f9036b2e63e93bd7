/*
 * Runs a child program that is spoken to in lines over its stdin and stdout, and reads X
 * selections through xclip. The constructor sets up two pipes and spawns the child, read_line()
 * collects output in a buffer until a line is complete, and the destructor ends the child and
 * reaps it.
 */
#include "support/line_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvane::testing {

LineProcess::LineProcess(std::vector<std::string> argv) {
    int in[2];
    int out[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends: holding the write end
    // of its own stdin, it would never see end of input. The dup2 copies on 0 and 1 stay open.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] has to be a path; it returns the error instead
    // of setting errno.
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // While the parent held this write end, read_line() could not see the child's output end.
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    if (rc != 0) {
        close(to_child_);
        close(from_child_);
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

LineProcess::~LineProcess() {
    // End of input asks the child to finish. It gets 100 polls of 20 ms, about 2 seconds, before
    // SIGKILL; waitpid leaves no zombie either way.
    close(to_child_);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    close(from_child_);
}

void LineProcess::write_line(const std::string& line) {
    const std::string data = line + "\n";
    [[maybe_unused]] const auto n = write(to_child_, data.data(), data.size());
}

std::optional<std::string> LineProcess::read_line(std::chrono::steady_clock::time_point deadline) {
    while (true) {
        // One read may bring several lines: "a\nb\n" returns "a" now and "b" on the next call,
        // even past the deadline.
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return std::nullopt;
        pollfd fd{from_child_, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, where the time left is worked out
        // afresh.
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(from_child_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string sibling_program(const std::string& name) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // For /b/bench/x this tries /b/bench first, then /b/tests.
    for (const auto& dir : {self, self.parent_path() / "tests"}) {
        if (std::filesystem::exists(dir / name)) return (dir / name).string();
    }
    throw std::runtime_error("program not built: " + name);
}

std::optional<std::string> read_clipboard_text() { return read_selection_text("clipboard"); }

std::optional<std::string> read_selection_text(const std::string& selection) {
    return read_selection(selection, "UTF8_STRING");
}

std::optional<std::string> read_selection(const std::string& selection, const std::string& target) {
    // The timeout bounds the wait for a selection owner that never answers.
    const std::string command =
        "timeout 3 xclip -o -selection " + selection + " -t " + target + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char chunk[4096];
    while (const std::size_t n = fread(chunk, 1, sizeof chunk, pipe)) text.append(chunk, n);
    // A failed or timed-out xclip gives nullopt, while an empty string means it succeeded with no
    // text.
    if (pclose(pipe) != 0) return std::nullopt;
    return text;
}

}  // namespace orvane::testing
