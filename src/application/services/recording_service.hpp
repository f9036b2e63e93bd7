#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "application/services/session_lock.hpp"
#include "platform/app.hpp"

namespace orvane::application::services::recording_service {

// Fails a session that is starting or recording: Error(message) is announced and
// the delayed reset scheduled. In any other state nothing changes and no reset
// follows. Shows no panel and writes no log line.
boost::asio::awaitable<void> fail_session(platform::AppHandlePtr app, SessionLockPtr session,
                                          std::string message);

// As fail_session, but only while the session is still dictation
// `generation`: the tasks of one dictation never fail the next.
boost::asio::awaitable<void> fail_dictation(platform::AppHandlePtr app, SessionLockPtr session,
                                            std::uint64_t generation, std::string message);

// The delayed return from an error of dictation `generation` to Idle, after
// `delay` (normally the session's delays.error_reset); hides the panel after.
boost::asio::awaitable<void> reset_error_later(platform::AppHandlePtr app, SessionLockPtr session,
                                               std::uint64_t generation,
                                               std::chrono::steady_clock::duration delay);

}  // namespace orvane::application::services::recording_service
