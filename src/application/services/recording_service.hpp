// The recording service's failure of a dictation and the delayed return
// from its error; its start and recorder watch are in
// recording_service_start.hpp, its stop and processing time-out in
// recording_service_stop.hpp, its microphone release in
// recording_service_release.hpp (the road in order: dictation_shared.hpp).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "application/services/dictation.hpp"
#include "application/services/session_lock.hpp"
#include "application/state/app_state.hpp"
#include "platform/app.hpp"

namespace orvane::application::services::recording_service {

// Fails a session that is starting or recording: Error(message) is announced and
// the delayed reset scheduled. In any other state nothing changes and no reset
// follows. Shows no panel and writes no log line. With `dictation`, only that
// dictation is failed (a later one is left alone); with `release`, its
// recorder is then stopped while the session is still on that dictation.
boost::asio::awaitable<void> fail_session(platform::AppHandlePtr app, SessionLockPtr session,
                                          std::string message, DictationPtr dictation = nullptr,
                                          std::shared_ptr<state::RecorderSlot> release = nullptr);

// The delayed return from an error of `dictation` to Idle, after `delay`
// (normally DictationTiming::error_reset); hides the panel after. A
// reset left over from one dictation never closes the next.
boost::asio::awaitable<void> reset_error_later(platform::AppHandlePtr app, SessionLockPtr session,
                                               DictationPtr dictation,
                                               std::chrono::steady_clock::duration delay);

}  // namespace orvane::application::services::recording_service
