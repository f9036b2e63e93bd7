#pragma once

// The programs the desktop benchmarks measure: starting a process on PATH
// with this process's environment, its exit status, what its process tree
// holds in memory, and the page tests' fake bridge written out as a script
// for the minimal web view.

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support/process_memory.hpp"

extern char** environ;

namespace orvane::bench {

// Starts `args` (argv[0] looked up on PATH); -1 when it cannot start.
inline pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Waits for `pid`: its exit status, 1 when a signal ended it.
inline int wait_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Runs `args` to its end: its exit status, 1 when it cannot start.
inline int run_to_end(const std::vector<std::string>& args) {
    const pid_t pid = spawn(args);
    return pid < 0 ? 1 : wait_status(pid);
}

// PSS in MB of a process tree: the program itself, its web processes, its
// network processes, everything, and how many web processes there are.
struct Footprint {
    double program = 0;
    double web = 0;
    double network = 0;
    double all = 0;
    int web_processes = 0;
    // Anonymous memory of the whole tree and of its web processes. A library
    // page's share of the PSS grows when another process that maps it ends
    // (other programs on the machine, WebKit's own elsewhere), so the PSS of
    // a long run moves by tens of MB with what else runs; the anonymous
    // memory moves only with what the tree itself holds.
    double all_anon = 0;
    double web_anon = 0;
};

inline void add_tree(pid_t pid, Footprint& out, bool root) {
    const long kb = orvane::testing::pss_kb(pid);
    if (kb >= 0) {
        out.all += kb / 1024.0;
        if (root) out.program = kb / 1024.0;
    }
    const long anon_kb = orvane::testing::anonymous_kb(pid);
    if (anon_kb >= 0) out.all_anon += anon_kb / 1024.0;
    for (const auto& child : orvane::testing::children_of(pid)) {
        const long child_kb = orvane::testing::pss_kb(child.pid);
        if (child.name.rfind("WebKitWebProces", 0) == 0) {
            ++out.web_processes;
            if (child_kb >= 0) out.web += child_kb / 1024.0;
            const long child_anon_kb = orvane::testing::anonymous_kb(child.pid);
            if (child_anon_kb >= 0) out.web_anon += child_anon_kb / 1024.0;
        } else if (child.name.rfind("WebKitNetworkPr", 0) == 0 && child_kb >= 0) {
            out.network += child_kb / 1024.0;
        }
        add_tree(child.pid, out, false);
    }
}

inline Footprint footprint(pid_t pid) {
    Footprint out;
    add_tree(pid, out, true);
    return out;
}

// The page tests' fake bridge as a page script, written into `dir`: the
// root's start-up answers of a signed-out user, so the settings window shows
// the login page, as the program's does. Empty when it could not be written.
inline std::filesystem::path fake_bridge_script(const std::filesystem::path& dir,
                                                const std::string& ui_dir) {
    const std::filesystem::path out = dir / "fake-bridge.js";
    // Written by node itself: importing the page tests' helpers starts the
    // test runner, which reports on standard output.
    const std::string command =
        "cd '" + ui_dir +
        "/tests/e2e' && node --input-type=module -e \"import { "
        "writeFileSync } from 'node:fs'; import { fakeBridgeScript } from './fakeBridge.js'; "
        "import { BACKEND, SIGNED_OUT } from './appBackend.js'; writeFileSync(process.argv[1], "
        "fakeBridgeScript({ label: 'settings', commands: { ...BACKEND, ...SIGNED_OUT } }));\" '" +
        out.string() + "' >/dev/null";
    std::error_code ec;
    if (std::system(command.c_str()) != 0 || std::filesystem::file_size(out, ec) == 0 || ec)
        return {};
    return out;
}

}  // namespace orvane::bench
