#pragma once

// The standard output of a shell command, for tests that read the state of a
// daemon (the sound server, the window manager) through its own tools.

#include <cstdio>
#include <string>

namespace orvane::testing {

inline std::string run_command(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace orvane::testing
