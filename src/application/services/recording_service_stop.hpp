// The recording half's end: the stop (recorder stopped, the last audio on
// the socket, then `stop_recording`, Stopping then Processing), the
// processing time-out that closes a dictation the service never answers,
// and the recorder watch that fails a session whose recorder breaks.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "application/services/dictation.hpp"
#include "application/services/session_lock.hpp"
#include "application/state/app_state.hpp"
#include "audio/recorder_event.hpp"
#include "core/runtime/blocking_channel.hpp"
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

// Reads the status channel of the recorder that `dictation` opened until it
// closes: a stream error fails that dictation and releases the recorder; the
// recording thread's end while it is still starting or recording fails it
// with "录音线程已意外退出". A later dictation is never touched, however late
// the events are read.
boost::asio::awaitable<void> watch_recorder_thread(
    core::runtime::BlockingReceiver<audio::RecorderEvent> events, SessionLockPtr session,
    platform::AppHandlePtr app, std::shared_ptr<state::RecorderSlot> recorder,
    DictationPtr dictation);

// Spawns watch_recorder_thread as a task of its own.
void spawn_recorder_watch(const boost::asio::any_io_executor& executor,
                          core::runtime::BlockingReceiver<audio::RecorderEvent> events,
                          SessionLockPtr session, platform::AppHandlePtr app,
                          std::shared_ptr<state::RecorderSlot> recorder, DictationPtr dictation);

}  // namespace orvane::application::services::recording_service
