#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "application/services/dictation.hpp"
#include "application/services/session_lock.hpp"
#include "application/state/app_state.hpp"
#include "platform/app.hpp"

// The one way a dictation fails: the failure under the session lock with its
// event, then the panel, the delayed return from the error to idle and the
// release of the microphone, as the options say. shortcut_service::fail_session
// (shortcut_service_failure.cpp) and recording_service::fail_session
// (recording_service.cpp) are its two variants; the session start's own
// recorder failure and the service's answers that fail a dictation use it
// directly.
namespace orvane::application::services::session_failure {

// When the delayed reset follows the failure.
enum class Reset {
    Never,        // the error stays until the next start
    WhenChanged,  // only when the failure took
    Always,       // even when the session did not change
};

struct Options {
    bool show_panel = false;
    Reset reset = Reset::WhenChanged;
    // Set: only this dictation is failed; a session that has moved on to a
    // later one is left alone (a task of an earlier dictation that reports
    // late). Unset: the dictation the session is on.
    DictationPtr dictation;
    // Set: while the session is still on that dictation, its recorder is
    // stopped after the failure, so the capture stream never outlives the
    // dictation and the next start finds the recorder free.
    std::shared_ptr<state::RecorderSlot> release;
    // The service answered the dictation with this failure, or its
    // connection ended while it waited for the answer: it is shown whether
    // the dictation still records or already waits for its answer.
    bool answered = false;
};

// Fails the session with `message`; announces Error under the lock when the
// state changed; then shows the panel, schedules the delayed reset (spawned
// on the caller's executor) and releases the recorder as `options` say.
// Writes no log line.
boost::asio::awaitable<void> fail(platform::AppHandlePtr app, SessionLockPtr session,
                                  std::string message, Options options);

}  // namespace orvane::application::services::session_failure
