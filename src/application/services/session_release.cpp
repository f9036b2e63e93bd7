#include "application/services/session_release.hpp"

#include "application/services/dictation_shared.hpp"
#include "application/services/recording_service.hpp"
#include "audio/recorder.hpp"

namespace orvane::application::services::recording_service {

void stop_recorder(state::RecorderSlot& recorder) {
    std::lock_guard lock(recorder.mutex);
    if (recorder.recorder) recorder.recorder->stop();
}

void stop_recorder_of(state::RecorderSlot& recorder, const std::atomic<std::uint64_t>& opened_by,
                      std::uint64_t generation) {
    std::lock_guard lock(recorder.mutex);
    if (recorder.recorder && opened_by.load() == generation) recorder.recorder->stop();
}

boost::asio::awaitable<void> fail_and_release(platform::AppHandlePtr app, SessionLockPtr session,
                                              std::shared_ptr<state::RecorderSlot> recorder,
                                              std::string message,
                                              std::optional<std::uint64_t> generation) {
    if (!generation) {
        auto locked = co_await session->lock();
        generation = locked->generation;
    }
    co_await fail_dictation(app, session, *generation, std::move(message));
    bool release = false;
    {
        auto locked = co_await session->lock();
        using Kind = RecordingState::Kind;
        const auto kind = locked->state.kind;
        release =
            locked->generation == *generation && kind != Kind::Starting && kind != Kind::Recording;
    }
    if (release && recorder)
        stop_recorder_of(*recorder, dictation_shared(*app)->recorder_generation, *generation);
}

}  // namespace orvane::application::services::recording_service
