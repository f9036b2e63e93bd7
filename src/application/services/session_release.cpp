/*
 * Ties the recorder to the dictation that opened it, so a late stop from an earlier dictation
 * leaves a newer recording running.
 */
#include "application/services/session_release.hpp"

#include "application/services/dictation_shared.hpp"
#include "audio/recorder.hpp"

namespace orvane::application::services::recording_service {

void note_recorder_opened(DictationShared& shared, const DictationPtr& dictation) {
    shared.recorder_owner = dictation;
}

void stop_recorder(state::RecorderSlot& recorder, DictationShared& shared,
                   const DictationPtr& dictation) {
    std::lock_guard lock(recorder.mutex);
    // An expired owner locks to null, so a null dictation must be excluded first.
    if (recorder.recorder && dictation && shared.recorder_owner.lock() == dictation)
        recorder.recorder->stop();
}

}  // namespace orvane::application::services::recording_service
