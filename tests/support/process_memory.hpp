#pragma once

// What a process and its children hold in memory, read from /proc: for the
// benchmarks that compare the program's footprint with a bare web view.

#include <dirent.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace orvane::testing {

// One field of the kernel's memory rollup in kB ("Pss:", "Anonymous:"); -1
// when unreadable.
inline long rollup_kb(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == field) {
            in >> value;
            return value;
        }
        in.ignore(4096, '\n');
    }
    return -1;
}

// Proportional set size in kB; -1 when unreadable.
inline long pss_kb(pid_t pid) { return rollup_kb(pid, "Pss:"); }

// Anonymous memory in kB (heaps, script heaps, stacks), which unlike the PSS
// does not move when other processes that map the same libraries start or
// end; -1 when unreadable.
inline long anonymous_kb(pid_t pid) { return rollup_kb(pid, "Anonymous:"); }

struct ChildProcess {
    pid_t pid;
    std::string name;  // the kernel's 15-character command name
};

// The direct children of `parent`.
inline std::vector<ChildProcess> children_of(pid_t parent) {
    std::vector<ChildProcess> out;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        const std::string pid = entry->d_name;
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        const std::string line = read_file("/proc/" + pid + "/stat");
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            out.push_back(
                {static_cast<pid_t>(std::stoi(pid)), line.substr(open + 1, close - open - 1)});
    }
    if (proc) closedir(proc);
    return out;
}

}  // namespace orvane::testing
