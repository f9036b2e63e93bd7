#pragma once

// A program of the desktop (a terminal, a browser) started for a test and
// ended by PID with SIGTERM when the object goes, so that it can end its own
// children (a browser's renderers); SIGKILL only if it does not end in time.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

class SpawnedProgram {
  public:
    // argv[0] is looked up on PATH. Throws when it cannot be started.
    explicit SpawnedProgram(std::vector<std::string> argv);
    ~SpawnedProgram();
    SpawnedProgram(const SpawnedProgram&) = delete;
    SpawnedProgram& operator=(const SpawnedProgram&) = delete;
    pid_t pid() const { return pid_; }
    bool running() const;
    // Once it ended: its exit status, or 128 + the signal that ended it (as a
    // shell reports it).
    std::optional<int> exit_status() const;

  private:
    pid_t pid_ = -1;
    mutable std::optional<int> status_;
};

}  // namespace orvane::testing
