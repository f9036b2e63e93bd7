// The session start: turns a session in Starting into a recording one. It
// opens the recorder and the pipeline, sends `start_recording` with the
// recording context, starts the two tasks that live as long as the
// recording (the recorder watch and the audio forwarding, both defined
// here), and marks the session Recording. Both the shortcut and the
// start_recording command run it after begin_starting.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "application/services/dictation.hpp"
#include "application/services/session_lock.hpp"
#include "application/state/app_state.hpp"
#include "audio/recorder_event.hpp"
#include "core/runtime/blocking_channel.hpp"
#include "core/runtime/channel.hpp"
#include "infra/audio/forwarder.hpp"
#include "network/recording_context_records.hpp"
#include "platform/app.hpp"

namespace orvane::application::services::recording_service {

struct StartOutcome {
    bool started = false;
    bool device_fallback_used = false;
    std::optional<std::string> device_name;
    // A shortcut release was queued while the session was starting.
    bool stop_after_start = false;
};

// Every failure is recorded in the session and reported as started false; a
// failure after the recorder opened stops it again. A stop or a failure that
// reaches the session while it starts wins: the start then gives up.
boost::asio::awaitable<StartOutcome> start_session(std::shared_ptr<state::AppState> state,
                                                   platform::AppHandlePtr app);

// The context sent with `start_recording`, from the current settings,
// vocabulary and power mode.
network::RecordingContext build_recording_context(const state::AppState& state);

// The forwarding task of `dictation` (its warm-up room set by the
// recorder's encoding), bound to the connection slot: each chunk goes to the
// client the slot holds at that moment; a failure fails that dictation and
// then stops its recorder.
boost::asio::awaitable<void> forward_audio(
    core::runtime::Receiver<infra::audio::AudioBytes> chunks,
    std::shared_ptr<std::atomic<std::uint64_t>> dropped_frames, platform::AppHandlePtr app,
    std::shared_ptr<state::WsClientSlot> ws_client, SessionLockPtr session,
    std::shared_ptr<state::RecorderSlot> recorder, infra::audio::ForwardingDoneSignal done,
    DictationPtr dictation, infra::audio::ForwarderOptions options);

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
