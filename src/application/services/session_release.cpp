#include "application/services/session_release.hpp"

#include "application/services/recording_service.hpp"
#include "audio/recorder.hpp"

namespace orvane::application::services::recording_service {

void stop_recorder(state::RecorderSlot& recorder) {
    std::lock_guard lock(recorder.mutex);
    if (recorder.recorder) recorder.recorder->stop();
}

boost::asio::awaitable<void> fail_and_release(platform::AppHandlePtr app, SessionLockPtr session,
                                              std::shared_ptr<state::RecorderSlot> recorder,
                                              std::string message) {
    std::uint64_t generation = 0;
    {
        auto locked = co_await session->lock();
        generation = locked->generation;
    }
    co_await fail_session(app, session, std::move(message));
    bool release = false;
    {
        auto locked = co_await session->lock();
        using Kind = RecordingState::Kind;
        const auto kind = locked->state.kind;
        release =
            locked->generation == generation && kind != Kind::Starting && kind != Kind::Recording;
    }
    if (release && recorder) stop_recorder(*recorder);
}

}  // namespace orvane::application::services::recording_service
