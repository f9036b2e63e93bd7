#pragma once

// Work that has to be done while the program still runs, right before it
// ends (the event loop has returned: a quit, SIGTERM) or replaces itself by
// exec (a restart after an update). Destructors are not that place: an exec
// runs none, and at exit the order in which shared objects go is no one's to
// rely on. The program manages one ExitSteps; each road out runs it.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace orvane::platform {

class ExitSteps {
  public:
    void add(std::function<void()> step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }

    // Runs every step, in the order added. A restart whose exec failed goes
    // on running, and its later exit runs them again: steps may run twice.
    void run() {
        std::vector<std::function<void()>> steps;
        {
            std::lock_guard lock(mutex_);
            steps = steps_;
        }
        for (const auto& step : steps) step();
    }

  private:
    std::mutex mutex_;
    std::vector<std::function<void()>> steps_;
};

}  // namespace orvane::platform
