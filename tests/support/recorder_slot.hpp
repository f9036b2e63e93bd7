#pragma once

// The recorder slot of an AppState as the dictation road uses it: read and
// started only under the slot's mutex, so a rebuild of the recorder never
// lands in between.

#include <memory>
#include <mutex>
#include <utility>

#include "application/state/app_state.hpp"
#include "audio/recorder.hpp"

namespace orvane::testing {

// The recorder in the slot now.
inline std::shared_ptr<audio::AudioRecorder> slot_recorder(application::state::RecorderSlot& slot) {
    std::lock_guard lock(slot.mutex);
    return slot.recorder;
}

// A recording started in the slot: the recorder it runs on, and what its
// start answered.
struct SlotRecording {
    std::shared_ptr<audio::AudioRecorder> recorder;
    core::Result<audio::AudioRecorder::Started> started;
};

inline SlotRecording start_in_slot(application::state::RecorderSlot& slot) {
    std::lock_guard lock(slot.mutex);
    auto recorder = slot.recorder;
    auto started = recorder->start();
    return {std::move(recorder), std::move(started)};
}

}  // namespace orvane::testing
