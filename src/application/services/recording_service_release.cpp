/*
 * Ties the recorder to the dictation that opened it, so a late stop can be told from a current
 * one.
 */
#include "application/services/recording_service_release.hpp"

#include "audio/recorder.hpp"

namespace orvane::application::services::recording_service {

void note_recorder_opened(state::RecorderSlot& recorder, const DictationPtr& dictation) {
    recorder.owner = dictation;
}

void stop_recorder(state::RecorderSlot& recorder, const DictationPtr& dictation) {
    std::lock_guard lock(recorder.mutex);
    // Null is ruled out first, because it would equal an expired owner.
    if (recorder.recorder && dictation && recorder.owner.lock() == dictation)
        recorder.recorder->stop();
}

}  // namespace orvane::application::services::recording_service
