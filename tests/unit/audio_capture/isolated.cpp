/*
 * Starts this same test binary again as a child that runs one test under a changed environment,
 * and returns its exit code and output. The environment and arguments are built first, then the
 * child is spawned with its output going to a temporary file, polled until it ends or runs out of
 * time, and the file is read back.
 */
#include "isolated.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace orvane::testing {

IsolatedRun run_isolated(const std::string& test, const std::map<std::string, std::string>& env) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        // Variables named in env are left out here, so the loop below can set them without
        // duplicates, or drop them when empty.
        if (!env.count(name)) vars.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty()) vars.push_back(name + "=" + value);
    // Holds pointers into vars, which must not change from here on.
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    const std::string exe = std::filesystem::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), filter.data(), disabled.data(),
                            nullptr};

    char out_template[] = "/tmp/orvane-isolated-XXXXXX";
    int out_fd = mkstemp(out_template);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A file, unlike a pipe, cannot fill up and block the child while nobody reads.
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
    pid_t pid = 0;
    IsolatedRun run;
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        // A child that hangs is killed, so a stuck capture never stalls the suite.
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                // Reaps the killed child and sets status, so the exit code becomes 128 + 9 = 137.
                waitpid(pid, &status, 0);
                run.output = "(killed after 30 s)\n";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(out_fd);
    std::ifstream in(out_template);
    std::stringstream text;
    text << in.rdbuf();
    run.output += text.str();
    std::filesystem::remove(out_template);
    return run;
}

}  // namespace orvane::testing
