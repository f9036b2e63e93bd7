#pragma once

#include <chrono>

namespace orvane::application::services {

// The delays of the dictation road, all in one place. The program has one
// record of them, DictationShared::timing; the session reads it through
// RecordingSession::timing. Tests shorten them.
struct DictationTiming {
    // How long a stopped dictation waits for the service's final result.
    std::chrono::steady_clock::duration processing_timeout = std::chrono::seconds(10);
    // The shortcut's pause after showing the panel, before the recorder starts.
    std::chrono::steady_clock::duration start_window = std::chrono::milliseconds(100);
    // How long a stop waits for the last audio to reach the connection.
    std::chrono::steady_clock::duration forwarding_drain = std::chrono::seconds(2);
    // How long after its stop a connection goes on waiting for a dictation's
    // answer (the processing time-out ends the connection long before).
    std::chrono::steady_clock::duration answer_wait = std::chrono::seconds(60);
    // How long an error shows before the session returns to Idle.
    std::chrono::steady_clock::duration error_reset = std::chrono::milliseconds(1500);
};

}  // namespace orvane::application::services
