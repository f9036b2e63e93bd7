/*
 * Each transition rewrites the state together with the start time, duration and queued stop, so
 * nothing from one dictation leaks into the next. Callers hold the session lock throughout and
 * emit the change themselves.
 */
#include "application/services/recording_session.hpp"

#include "core/saturate.hpp"

namespace orvane::application::services {

void RecordingSession::begin_starting() {
    state = RecordingState::starting();
    started_at.reset();
    duration_seconds.reset();
    stop_after_start = false;
    // A fresh record, not a renumbered one: late tasks compare their held pointer with this one to
    // see that the session moved on.
    dictation = std::make_shared<Dictation>(dictation->id() + 1);
}

bool RecordingSession::mark_recording(Clock::time_point now) {
    const bool queued_stop = stop_after_start;
    state = RecordingState::recording();
    started_at = now;
    duration_seconds.reset();
    stop_after_start = false;
    return queued_stop;
}

bool RecordingSession::fail(std::string message) {
    // Stopping is refused here, so a capture that ends because of a stop is no failure.
    if (state.kind != RecordingState::Kind::Starting &&
        state.kind != RecordingState::Kind::Recording) {
        return false;
    }
    return fail_answered(std::move(message));
}

bool RecordingSession::fail_answered(std::string message) {
    if (!state.is_busy() && state.kind != RecordingState::Kind::Recording) return false;
    state = RecordingState::error(std::move(message));
    started_at.reset();
    duration_seconds.reset();
    stop_after_start = false;
    return true;
}

void RecordingSession::reset() {
    state = RecordingState::idle();
    started_at.reset();
    duration_seconds.reset();
    stop_after_start = false;
}

void RecordingSession::freeze_duration(Clock::time_point now) {
    // The stop path calls this at Stopping and again at Processing; the first value stands, so
    // waiting for audio to drain adds nothing.
    if (duration_seconds || !started_at) return;
    // A clock read from another source may lie before the start; that counts as 0.
    const std::int64_t elapsed_ns = core::saturating_sub(
        static_cast<std::int64_t>(std::chrono::nanoseconds(now.time_since_epoch()).count()),
        static_cast<std::int64_t>(
            std::chrono::nanoseconds(started_at->time_since_epoch()).count()));
    const std::uint64_t whole_seconds =
        elapsed_ns <= 0 ? 0 : static_cast<std::uint64_t>(elapsed_ns / 1'000'000'000);
    // Division truncates: 2.9 s gives 2, while 0.4 s gives 0 and is raised to 1.
    duration_seconds = whole_seconds == 0 ? 1 : whole_seconds;
}

}  // namespace orvane::application::services
