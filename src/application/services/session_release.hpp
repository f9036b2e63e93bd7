// The failure roads of a dictation that may leave the microphone open: the
// session is failed first, so the first error is the one the user sees, and
// then the recorder is stopped, so the capture stream never outlives the
// dictation and the next start finds the recorder free.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "application/services/session_lock.hpp"
#include "application/state/app_state.hpp"
#include "platform/app.hpp"

namespace orvane::application::services::recording_service {

// Stops whatever the recorder in the slot records (nothing when idle). Blocks
// until the recording thread has ended.
void stop_recorder(state::RecorderSlot& recorder);

// recording_service::fail_session with `message`, then the recorder stop,
// unless a newer dictation has begun meanwhile or the session is still
// starting or recording (the failure did not take).
boost::asio::awaitable<void> fail_and_release(platform::AppHandlePtr app, SessionLockPtr session,
                                              std::shared_ptr<state::RecorderSlot> recorder,
                                              std::string message);

}  // namespace orvane::application::services::recording_service
