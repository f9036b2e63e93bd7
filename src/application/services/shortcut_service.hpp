#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "application/services/dictation.hpp"
#include "application/services/session_lock.hpp"
#include "platform/app.hpp"

namespace orvane::application::state {
struct AppState;
}

namespace orvane::application::services::shortcut_service {

// Fails a start made by the shortcut handler: Error(message) is announced when
// the session was starting or recording; the panel is shown when show_panel is
// true; the delayed reset is scheduled in every case. Writes no log line.
// With `dictation`, only that dictation is failed: a start that fails late
// never fails a newer one.
boost::asio::awaitable<void> fail_session(platform::AppHandlePtr app, const state::AppState& state,
                                          std::string message, bool show_panel,
                                          DictationPtr dictation = nullptr);

// The delayed return from an error of `dictation` to Idle, after `delay`;
// hides the panel after.
boost::asio::awaitable<void> reset_error_later(platform::AppHandlePtr app, SessionLockPtr session,
                                               DictationPtr dictation,
                                               std::chrono::steady_clock::duration delay);

}  // namespace orvane::application::services::shortcut_service
