#pragma once

// Waiting for a condition a test cannot be told about, by asking again.

#include <chrono>
#include <thread>
#include <utility>

namespace orvane::testing {

// Polls `pred` every `poll` until it holds or `limit` passes; `pred` is asked
// once more after the last pause.
template <class P>
bool eventually(P&& pred, std::chrono::milliseconds limit = std::chrono::seconds(5),
                std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// The same for questions that cost a process's worth of work (reading the
// program's logs or /proc, a WebDriver round trip), asked every 50 ms.
template <class P>
bool eventually_slow(P&& pred, std::chrono::milliseconds limit) {
    return eventually(std::forward<P>(pred), limit, std::chrono::milliseconds(50));
}

}  // namespace orvane::testing
