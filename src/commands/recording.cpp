/*
 * Starts and stops dictation, reports its state, types text and lists microphones. The recording
 * commands share one session behind an awaited lock: they hold it just long enough to check,
 * change or read the state, and release it before the recording service does the longer work. Text
 * insertion uses a separate, ordinary mutex.
 */
#include "commands/recording.hpp"

#include <fmt/format.h>

#include "application/services/recording_service_start.hpp"
#include "application/services/recording_service_stop.hpp"
#include "application/services/session_failure.hpp"
#include "audio/recorder.hpp"
#include "events/emit.hpp"
#include "events/status.hpp"
#include "text_input/text_input.hpp"

namespace orvane::commands::recording {

namespace asio = boost::asio;
namespace services = application::services;
using Kind = services::RecordingState::Kind;

asio::awaitable<core::Result<void>> start_recording(StatePtr state, platform::AppHandlePtr app) {
    services::DictationPtr dictation;
    {
        // The check and the change to starting happen under one lock, so two start requests
        // arriving together cannot both pass the check.
        auto session = co_await state->recording_state->lock();
        if (!session->state.is_startable()) co_return core::fail("录音状态切换中，请稍候");
        session->begin_starting();
        // Taken after begin_starting, so it belongs to this attempt and lets the failure path
        // below tell it from a later one.
        dictation = session->dictation;
    }
    // The lock is released by now, so the state can still be queried while the start is in
    // progress.
    const auto outcome = co_await services::recording_service::start_session(state, app);
    if (outcome.started) {
        // The start still counts as a success when another device was used; the event names that
        // device.
        if (outcome.device_fallback_used) events::emit_device_fallback(*app, outcome.device_name);
        co_return core::Result<void>{};
    }
    // Normally the start already failed the session with its own text; a
    // start that ended any other way still leaves the user told. The error
    // stays until the next start, as the start's own failure does; a newer
    // dictation begun meanwhile is left alone.
    const services::session_failure::Options options{
        .reset = services::session_failure::Reset::Never, .dictation = dictation};
    co_await services::session_failure::fail(app, state->recording_state, "启动录音失败", options);
    co_return core::fail("启动录音失败");
}

asio::awaitable<void> stop_recording(StatePtr state, platform::AppHandlePtr app) {
    Kind kind = Kind::Idle;
    {
        auto session = co_await state->recording_state->lock();
        // Only the kind is copied out, so the lock is not held while the session stops.
        kind = session->state.kind;
    }
    // A stop during starting is passed on as well; in any other state, such as idle, the command
    // ends quietly without an error.
    if (kind == Kind::Starting || kind == Kind::Recording)
        co_await services::recording_service::stop_session(state, app);
}

asio::awaitable<nlohmann::ordered_json> get_recording_state(StatePtr state) {
    auto session = co_await state->recording_state->lock();
    // Serialized while the lock is still held, so the answer describes one consistent state.
    co_return events::RecordingStatus::from_state(session->state).serialize();
}

core::Result<void> insert_text(const application::state::AppState& state, std::string_view text) {
    // Held until the insertion returns, so two calls cannot mix their text; it also covers the
    // check that an input exists.
    std::lock_guard lock(state.text_input->mutex);
    const auto& input = state.text_input->input;
    // A missing input and a refused insertion give the same message.
    if (!input || !input->insert_text(text)) return core::fail("Failed to insert text");
    return {};
}

core::Result<std::vector<audio::InputDeviceInfo>> get_input_devices(platform::AudioHost& host) {
    auto devices = audio::AudioRecorder::list_input_devices(host);
    if (!devices.ok()) return core::fail(fmt::format("无法获取麦克风列表: {}", devices.error()));
    return std::move(devices).value();
}

}  // namespace orvane::commands::recording
