// Runs one DISABLED_ test of this binary in a fresh process with its own
// environment: ALSA reads its configuration (and whether a sound server is
// reachable) once per process, so each capture setup needs a process.
#pragma once

#include <map>
#include <string>

namespace orvane::testing {

struct IsolatedRun {
    int exit_code = -1;
    std::string output;
};

// A child still running after 30 s is killed (exit code 137).
// `test` is the full name ("Suite.DISABLED_Name"); variables mapped to an
// empty string are removed from the child's environment.
IsolatedRun run_isolated(const std::string& test, const std::map<std::string, std::string>& env);

}  // namespace orvane::testing
