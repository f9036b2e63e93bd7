// What the parts of a dictation share beyond AppState: the edges of the
// shortcut waiting for their turn, what the running dictation started with,
// and the road's delays. One record per application, managed by its handle
// and created on first use.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "application/services/pending_answers.hpp"
#include "infra/audio/forwarder.hpp"
#include "platform/app.hpp"

namespace orvane::network {
class WebSocketClient;
}
namespace orvane::audio {
class AudioRecorder;
}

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

// What the running dictation started with: the recorder it opened, the
// connection its start request went to and the signal of its forwarding
// task. Its own blocking mutex is held only to copy or swap a field.
struct SessionLink {
    std::mutex mutex;
    std::uint64_t generation = 0;  // the session generation these belong to
    std::weak_ptr<audio::AudioRecorder> recorder;
    std::weak_ptr<network::WebSocketClient> client;
    std::optional<infra::audio::ForwardingDone> forwarding_done;
};

struct DictationShared {
    DictationTiming timing;
    ShortcutEdgeQueue edges;
    SessionLink link;
    // Per connection: the dictations it owes an answer, and whether a press
    // gave it up.
    ConnectionRegistry connections;

    // The record of dictation `generation` (the session's number for it),
    // made on its first use: a new dictation never sees what the service
    // sent for the one before, its transcript included.
    DictationPtr dictation_of(std::uint64_t generation) {
        std::lock_guard lock(current_mutex);
        if (current && current->id() == generation) return current;
        auto made = std::make_shared<Dictation>(generation);
        // Only a newer dictation becomes the current one.
        if (!current || current->id() < generation) current = made;
        return made;
    }

    // The dictation whose start last opened the recorder; written under the
    // recorder's mutex, so a stop meant for one dictation, checked under that
    // mutex too, never ends the recording of the next.
    std::atomic<std::uint64_t> recorder_generation{0};

  private:
    std::mutex current_mutex;
    DictationPtr current;
};

// The application's record; made and managed on first use (a record managed
// earlier, as tests do with their own timing, is the one used).
inline std::shared_ptr<DictationShared> dictation_shared(platform::AppHandle& app) {
    if (auto shared = app.state<DictationShared>()) return shared;
    app.manage(std::make_shared<DictationShared>());
    return app.state<DictationShared>();
}

}  // namespace orvane::application::services
