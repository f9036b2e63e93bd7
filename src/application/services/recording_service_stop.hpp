// The recording half's end: the stop (recorder stopped, the last audio on
// the socket, then `stop_recording`, Stopping then Processing) and the
// processing time-out that closes a dictation the service never answers.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "application/services/dictation.hpp"
#include "application/services/session_lock.hpp"
#include "application/state/app_state.hpp"
#include "platform/app.hpp"

namespace orvane::application::services {
struct DictationShared;
}

namespace orvane::application::services::recording_service {

// Does not look at the state first: its callers decide when a stop is due.
boost::asio::awaitable<void> stop_session(std::shared_ptr<state::AppState> state,
                                          platform::AppHandlePtr app);

// What the time-out needs to end the connection of the dictation it gives up.
struct ConnectionLink {
    std::shared_ptr<state::WsClientSlot> ws_client;
    std::shared_ptr<state::ConnectionStateLock> connection_state;
    std::shared_ptr<DictationShared> dictation;
};

// After `delay`, ends `dictation` if it is still Processing and unanswered:
// it shows the error "处理超时，未收到识别结果" (reset like every error) and,
// with `link`, the connection its answer was due on ends. A time-out left
// over from an earlier dictation never closes a later one.
boost::asio::awaitable<void> processing_timeout(SessionLockPtr session, platform::AppHandlePtr app,
                                                DictationPtr dictation,
                                                std::chrono::steady_clock::duration delay,
                                                ConnectionLink link = {});

}  // namespace orvane::application::services::recording_service
