// How long callers wait for a probe that runs on a thread of its own and may
// never return. A probe on a busy machine is slow but keeps working; one
// waiting on a lock that is never freed does no work at all. So a caller
// waits as long as the probe makes progress, gives up once it has made none
// for `stall_limit`, and never waits past `limit` from the probe's start.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace orvane::platform::linux {

struct ProbeBounds {
    std::chrono::milliseconds stall_limit{3000};
    std::chrono::milliseconds limit{15000};
    // How often a waiting caller looks at the probe's progress.
    std::chrono::milliseconds poll{100};
};

class ProbeWatch {
  public:
    using Clock = std::chrono::steady_clock;
    // A measure that grows while the probe works (its thread's processor
    // time); nothing when it cannot be read, which counts as no progress.
    using Progress = std::function<std::optional<std::int64_t>()>;

    // Made when the probe starts; `done` becomes ready when it has ended.
    ProbeWatch(ProbeBounds bounds, Progress progress, std::shared_future<void> done);

    // Thread-safe: waits for the probe's end while it makes progress; true
    // once it has ended. Every caller shares what was seen of the progress,
    // so a caller that comes after the probe stalled gives up at once.
    bool wait();

    // Why waiting gave up, for the callers' error.
    std::string reason() const;

  private:
    // With mutex_ held: reads the progress at `now`.
    void look(Clock::time_point now);

    const ProbeBounds bounds_;
    const Progress progress_;
    const std::shared_future<void> done_;
    const Clock::time_point started_at_;
    mutable std::mutex mutex_;
    std::optional<std::int64_t> last_reading_;
    Clock::time_point last_progress_at_;
};

// The processor time a thread has used, in nanoseconds, as a Progress; read
// while the thread runs (nothing once it has ended).
ProbeWatch::Progress thread_cpu_time(std::thread::native_handle_type thread);

}  // namespace orvane::platform::linux
