#pragma once

// The standard output of a shell command, for tests that read the state of a
// daemon (the sound server, the window manager) through its own tools, and
// the quoting of the words such a command is made of.

#include <cstdio>
#include <string>
#include <utility>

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

// The output of `command` (both streams) and its exit status; -1 when the
// status could not be read.
inline std::pair<std::string, int> run_with_status(const std::string& command) {
    const std::string out = run_command("{ " + command + "; } 2>&1; echo \"rc=$?\"");
    const auto at = out.rfind("rc=");
    if (at == std::string::npos) return {out, -1};
    return {out.substr(0, at), std::stoi(out.substr(at + 3))};
}

// `text` as one single-quoted shell word.
inline std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace orvane::testing
