// What the parts of a dictation share beyond AppState: the edges of the
// shortcut waiting for their turn, the connections' waiting dictations, the
// dictation that owns the recorder, and the road's delays. One record per application, managed by
// its handle and created on first use.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

#include "application/services/dictation.hpp"
#include "application/services/pending_answers.hpp"
#include "platform/app.hpp"

namespace orvane::application::services {

// The delays of the dictation road; tests shorten them.
struct DictationTiming {
    // How long a stopped dictation waits for the service's final result.
    std::chrono::steady_clock::duration processing_timeout = std::chrono::seconds(10);
    // The shortcut's pause after showing the panel, before the recorder starts.
    std::chrono::steady_clock::duration start_window = std::chrono::milliseconds(100);
    // How long a stop waits for the last audio to reach the connection.
    std::chrono::steady_clock::duration forwarding_drain = std::chrono::seconds(2);
    // How long after its stop a connection goes on waiting for a dictation's
    // answer (it stays matched to that dictation, even after the time-out).
    std::chrono::steady_clock::duration answer_wait = std::chrono::seconds(60);
};

// Shortcut edges in the order the shortcut service reported them. One drain
// task at a time takes them from the front, so they reach shortcut_lock in
// that order even on a pool of threads.
struct ShortcutEdgeQueue {
    std::mutex mutex;
    std::deque<bool> edges;  // true = pressed
    bool draining = false;
};

struct DictationShared {
    DictationTiming timing;
    ShortcutEdgeQueue edges;
    // Per connection: the dictations it owes an answer, and whether a press
    // gave it up.
    ConnectionRegistry connections;

    // The dictation whose start last opened the recorder. Read and written
    // only under the recorder's mutex, so a stop meant for one dictation,
    // checked under that mutex too, never ends the recording of the next.
    std::weak_ptr<Dictation> recorder_owner;
};

// The application's record; made and managed on first use (a record managed
// earlier, as tests do with their own timing, is the one used).
inline std::shared_ptr<DictationShared> dictation_shared(platform::AppHandle& app) {
    if (auto shared = app.state<DictationShared>()) return shared;
    app.manage(std::make_shared<DictationShared>());
    return app.state<DictationShared>();
}

}  // namespace orvane::application::services
