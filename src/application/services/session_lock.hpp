#pragma once

#include <memory>

#include "application/services/recording_session.hpp"
#include "core/runtime/async_mutex.hpp"

namespace orvane::application::services {

// The session lock: the asynchronous mutex around the one RecordingSession.
// Held only for a read or a change and its event, never across a send, a sleep,
// a recorder start or stop, or a window request.
using SessionLock = core::runtime::AsyncMutexed<RecordingSession>;
using SessionLockPtr = std::shared_ptr<SessionLock>;

}  // namespace orvane::application::services
