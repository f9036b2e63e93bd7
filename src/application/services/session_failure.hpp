#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "application/services/session_lock.hpp"
#include "platform/app.hpp"

// What the two fail_session operations share: the failure under the session
// lock with its event, and the delayed return from the error to idle.
namespace orvane::application::services::session_failure {

struct Plan {
    bool show_panel = false;
    // true: the reset follows even when the session did not change.
    bool always_schedule_reset = false;
    // Set: only dictation `generation` is failed; a later one is left alone
    // (a task of an earlier dictation that reports late).
    std::optional<std::uint64_t> generation;
};

// Fails the session with `message`; announces Error under the lock when the
// state changed; then shows the panel and schedules the delayed reset as the
// plan says. The reset is spawned on the caller's executor.
boost::asio::awaitable<void> fail(platform::AppHandlePtr app, SessionLockPtr session,
                                  std::string message, Plan plan);

// After `delay`, returns the session to Idle (announced under the lock) and
// hides the panel, but only while it still shows an Error of dictation
// `generation`: a reset left over from one dictation never closes the next.
boost::asio::awaitable<void> reset_error_after(platform::AppHandlePtr app, SessionLockPtr session,
                                               std::uint64_t generation,
                                               std::chrono::steady_clock::duration delay);

}  // namespace orvane::application::services::session_failure
