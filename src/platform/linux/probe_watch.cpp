/*
 * Lets several callers wait on one probe, judging it by whether its progress reading still
 * changes. wait() alternates short sleeps on the probe's future with looks at the reading. The
 * time of the last change is shared under the mutex, so what one caller saw counts for the others,
 * and reason() words the cause from that same state.
 */
#include "platform/linux/probe_watch.hpp"

#include <fmt/format.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>

namespace orvane::platform::linux {
namespace {

std::string seconds(std::chrono::milliseconds d) {
    return fmt::format("{:g} s", static_cast<double>(d.count()) / 1000.0);
}

}  // namespace

ProbeWatch::ProbeWatch(ProbeBounds bounds, Progress progress, std::shared_future<void> done)
    : bounds_(bounds),
      progress_(std::move(progress)),
      done_(std::move(done)),
      started_at_(Clock::now()),
      last_reading_(progress_()),
      last_progress_at_(started_at_) {}

// Any change counts as progress, not just growth; an empty reading leaves the stall time running.
void ProbeWatch::look(Clock::time_point now) {
    const auto reading = progress_();
    if (reading && reading != last_reading_) {
        last_reading_ = reading;
        last_progress_at_ = now;
    }
}

bool ProbeWatch::wait() {
    for (;;) {
        if (done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
        Clock::time_point next;
        {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            look(now);
            const auto stalled_at = last_progress_at_ + bounds_.stall_limit;
            const auto over_at = started_at_ + bounds_.limit;
            if (now >= stalled_at || now >= over_at) break;
            // With the default bounds and the last progress at 2.95 s, a look at 3 s sleeps until
            // 3.1 s, the earliest of 3.1, 5.95 and 15. The mutex is released before the sleep, so
            // other callers can look meanwhile.
            next = std::min({now + bounds_.poll, stalled_at, over_at});
        }
        if (done_.wait_until(next) == std::future_status::ready) return true;
    }
    // It may have ended while the verdict was made.
    return done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

std::string ProbeWatch::reason() const {
    std::lock_guard lock(mutex_);
    if (Clock::now() - last_progress_at_ >= bounds_.stall_limit)
        return "made no progress for " + seconds(bounds_.stall_limit);
    return "had not ended " + seconds(bounds_.limit) + " after it began";
}

ProbeWatch::Progress thread_cpu_time(std::thread::native_handle_type thread) {
    clockid_t clock;
    // Without a clock each reading is empty, so the probe gets stall_limit and no more.
    if (pthread_getcpuclockid(thread, &clock) != 0)
        return [] { return std::optional<std::int64_t>(); };
    return [clock]() -> std::optional<std::int64_t> {
        timespec t{};
        if (clock_gettime(clock, &t) != 0) return std::nullopt;
        return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
}

}  // namespace orvane::platform::linux
