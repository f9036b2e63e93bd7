// The wait for the sound system's first probe, on real threads: one that
// keeps working (a slow machine) is waited for past the stall limit; one
// blocked on a lock that is never freed is given up on once it has done no
// work for the stall limit; one that works and never ends, at the limit.
#include "platform/linux/probe_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace orvane::platform::linux {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr ProbeBounds bounds{300ms, 2000ms, 20ms};

// A probe on a thread of its own: it spins (does work) or blocks (waits on a
// lock); a spinning one until `run_for` has passed or, when that is zero,
// until it is let go, a blocked one until it is let go.
class Probe {
  public:
    enum class Kind { Spins, Blocks };
    Probe(Kind kind, std::chrono::milliseconds run_for) : done_(promise_.get_future().share()) {
        thread_ = std::thread([this, kind, run_for] {
            const auto until = Clock::now() + run_for;
            const auto over = [&] {
                return (run_for > 0ms && Clock::now() >= until) || let_go_.load();
            };
            if (kind == Kind::Spins) {
                while (!over()) {
                }
            } else {
                // Asleep until let go: no work at all.
                std::unique_lock lock(mutex_);
                released_.wait(lock, [&] { return let_go_.load(); });
            }
            promise_.set_value();
        });
        watch_.emplace(bounds, thread_cpu_time(thread_.native_handle()), done_);
    }
    ~Probe() {
        {
            std::lock_guard lock(mutex_);
            let_go_ = true;
        }
        released_.notify_all();
        thread_.join();
    }
    ProbeWatch& watch() { return *watch_; }

  private:
    std::promise<void> promise_;
    std::shared_future<void> done_;
    std::atomic<bool> let_go_{false};
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread thread_;
    std::optional<ProbeWatch> watch_;
};

TEST(ProbeWatch, WaitsWhileTheProbeWorksAndGivesUpWhenItStallsOrRunsTooLong) {
    struct Case {
        const char* what;
        Probe::Kind kind;
        std::chrono::milliseconds run_for;  // zero: until the test ends
        bool ended;
        std::chrono::milliseconds at_least;
        const char* reason;
    };
    const Case cases[] = {
        {"works for three stall limits, then ends", Probe::Kind::Spins, 900ms, true, 900ms, ""},
        {"blocked for good", Probe::Kind::Blocks, 0ms, false, 300ms, "made no progress for 0.3 s"},
        {"works and never ends", Probe::Kind::Spins, 0ms, false, 2000ms,
         "had not ended 2 s after it began"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto started = Clock::now();
        Probe probe(c.kind, c.run_for);
        EXPECT_EQ(probe.watch().wait(), c.ended);
        const auto took = Clock::now() - started;
        EXPECT_GE(took, c.at_least);
        if (!c.ended) EXPECT_EQ(probe.watch().reason(), c.reason);
    }
}

// Every caller shares what was seen: a lookup after the verdict on a stalled
// probe does not wait the stall limit again, and a probe that ends after all
// is found ended by the next caller.
TEST(ProbeWatch, ALaterCallerAfterAStallGivesUpAtOnceAndFindsALateEnd) {
    std::promise<void> end;
    std::shared_future<void> done = end.get_future().share();
    std::atomic<std::int64_t> work{0};
    ProbeWatch watch(
        bounds, [&]() -> std::optional<std::int64_t> { return work.load(); }, done);
    EXPECT_FALSE(watch.wait());
    const auto started = Clock::now();
    EXPECT_FALSE(watch.wait());
    EXPECT_LT(Clock::now() - started, 300ms);

    end.set_value();
    EXPECT_TRUE(watch.wait());
}

// A measure that cannot be read is no progress.
TEST(ProbeWatch, AnUnreadableMeasureCountsAsNoProgress) {
    std::promise<void> never;
    ProbeWatch watch(
        bounds, [] { return std::optional<std::int64_t>(); }, never.get_future().share());
    const auto started = Clock::now();
    EXPECT_FALSE(watch.wait());
    EXPECT_GE(Clock::now() - started, 300ms);
    EXPECT_LT(Clock::now() - started, 2000ms);
    EXPECT_EQ(watch.reason(), "made no progress for 0.3 s");
}

}  // namespace
}  // namespace orvane::platform::linux
