#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "application/services/dictation.hpp"
#include "application/services/dictation_timing.hpp"
#include "events/recording_state.hpp"

namespace orvane::application::services {

// Where a dictation stands; defined with the events that announce it.
using RecordingState = events::RecordingState;

// The one dictation session, always read and changed under the session lock.
// None of the operations emits: the caller announces what it changed.
struct RecordingSession {
    using Clock = std::chrono::steady_clock;

    RecordingState state;
    std::optional<Clock::time_point> started_at;
    std::optional<std::uint64_t> duration_seconds;
    bool stop_after_start = false;
    // The dictation the session is on: every begin_starting opens a new one.
    // What acts for a dictation later holds its record and leaves a session
    // that has moved on alone. Before the first start, a record of its own
    // takes what the service sends with no dictation running.
    DictationPtr dictation = std::make_shared<Dictation>(0);
    // The road's delays: AppState::build points this at DictationShared::timing,
    // so a task that holds only the session lock (a failure, the time-out)
    // reads the same values as the rest of the road. A session built on its
    // own has the defaults.
    std::shared_ptr<const DictationTiming> timing = std::make_shared<const DictationTiming>();

    void begin_starting();
    // Returns the stop_after_start that was queued, then clears it.
    bool mark_recording(Clock::time_point now = Clock::now());
    // Starting or Recording become Error(message) and true is returned; any other
    // state is left as it is (the first error's message stays) and false is returned.
    bool fail(std::string message);
    // The service's own answer failed it: Stopping and Processing become
    // Error(message) too, since nothing else will end a dictation that has
    // its answer.
    bool fail_answered(std::string message);
    void reset();
    // Fixes duration_seconds once, in whole seconds and at least 1, from started_at.
    void freeze_duration(Clock::time_point now = Clock::now());
};

}  // namespace orvane::application::services
