// The failure roads of a dictation that may leave the microphone open: the
// session is failed first, so the first error is the one the user sees, and
// then the recorder is stopped, so the capture stream never outlives the
// dictation and the next start finds the recorder free.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "application/services/session_lock.hpp"
#include "application/state/app_state.hpp"
#include "platform/app.hpp"

namespace orvane::application::services::recording_service {

// Stops whatever the recorder in the slot records (nothing when idle). Blocks
// until the recording thread has ended.
void stop_recorder(state::RecorderSlot& recorder);

// Stops the recorder only while its recording is the one dictation
// `generation` opened (`opened_by` is written by each start under the same
// mutex). Blocks until the recording thread has ended.
void stop_recorder_of(state::RecorderSlot& recorder, const std::atomic<std::uint64_t>& opened_by,
                      std::uint64_t generation);

// recording_service::fail_session with `message` for dictation `generation`
// (the current one when absent), then the stop of that dictation's recorder,
// unless the session has moved on to a newer dictation or is still starting
// or recording (the failure did not take).
boost::asio::awaitable<void> fail_and_release(
    platform::AppHandlePtr app, SessionLockPtr session,
    std::shared_ptr<state::RecorderSlot> recorder, std::string message,
    std::optional<std::uint64_t> generation = std::nullopt);

}  // namespace orvane::application::services::recording_service
