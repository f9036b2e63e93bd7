// The one way a dictation's microphone is closed.
#pragma once

#include "application/services/dictation.hpp"
#include "application/state/app_state.hpp"

namespace orvane::application::services::recording_service {

// Records that `dictation` opened the recorder; called under the recorder's
// mutex, right after its successful start.
void note_recorder_opened(state::RecorderSlot& recorder, const DictationPtr& dictation);

// Stops the recorder, but only while its recording is the one `dictation`
// opened: a stop meant for one dictation never ends the capture of the next.
// Blocks until the recording thread has ended; returns at once when the
// recorder is idle.
void stop_recorder(state::RecorderSlot& recorder, const DictationPtr& dictation);

}  // namespace orvane::application::services::recording_service
