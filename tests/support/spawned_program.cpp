/*
 * Starts a child with posix_spawnp and follows it with waitpid. A child can be reaped only once,
 * so running() keeps the result in status_ and later calls answer from there.
 */
#include "support/spawned_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace orvane::testing {

SpawnedProgram::SpawnedProgram(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    // The list must end in a null pointer; the others point into argv, which outlives the spawn.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Their chatter on standard output is not the test's.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

bool SpawnedProgram::running() const {
    if (status_) return false;
    int status = 0;
    const pid_t reaped = waitpid(pid_, &status, WNOHANG);
    if (reaped == 0) return true;
    // A child ended by SIGKILL, signal 9, gives 137.
    if (reaped == pid_)
        status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    else
        status_ = -1;  // not ours to wait for any more
    return false;
}

std::optional<int> SpawnedProgram::exit_status() const {
    (void)running();
    return status_;
}

SpawnedProgram::~SpawnedProgram() {
    // Once running() has reaped the child, its PID may belong to another process, so no signal is
    // sent.
    if (!running()) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // 250 turns of 20 ms give it about 5 seconds.
    for (int i = 0; i < 250; ++i) {
        if (waitpid(pid_, &status, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
}

}  // namespace orvane::testing
