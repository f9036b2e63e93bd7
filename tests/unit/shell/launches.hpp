/*
 * Hands out a callback that appends each launch to a list under a mutex and wakes the waiting
 * test, so the two threads meet through that list.
 */
#pragma once

// Collects what the running instance is handed, from the guard's thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/single_instance.hpp"

namespace orvane::testing {

struct Launches {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<platform::SecondLaunch> seen;

    auto handler() {
        return [this](platform::SecondLaunch launch) {
            std::lock_guard lock(mutex);
            seen.push_back(std::move(launch));
            changed.notify_all();
        };
    }
    // Launches that arrived before the call count too; false means 3 seconds passed first.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(3),
                                [&] { return seen.size() >= count; });
    }
};

}  // namespace orvane::testing
