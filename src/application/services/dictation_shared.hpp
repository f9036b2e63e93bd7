// The dictation road, in order, file by file (all in this folder unless
// named otherwise). Module paths and log targets are the namespaces:
// shortcut_service, recording_service, message_service, connection_service.
//
// A press, through to the start:
//   bootstrap/shortcut_handler.cpp  on_global_shortcut drops repeated edges
//                                   and hands the rest to
//   shortcut_service.cpp            accept_shortcut_edge: the edges queue in
//                                   DictationShared::edges, one drain gives
//                                   each its turn at shortcut_lock, and
//                                   handle_shortcut_edge decides on the
//                                   session (begin_starting, recording_session.cpp);
//                                   run_start connects when needed
//                                   (connection_service.cpp), remembers the
//                                   target window, shows the panel, and calls
//   session_start.cpp               start_session: opens the recorder
//                                   (session_release.cpp names it its
//                                   dictation's), starts the pipeline, sends
//                                   start_recording, spawns the recorder
//                                   watch (session_stop.cpp) and the audio
//                                   forwarding, and marks Recording.
// A release, through to the wait for the answer:
//   shortcut_service.cpp            handle_shortcut_edge: Recording stops
//                                   (Starting queues the stop) through
//   session_stop.cpp                stop_session: Stopping, the recorder
//                                   stopped, the last audio on the link,
//                                   then Processing and the dictation queued
//                                   on its connection (pending_answers.hpp)
//                                   under one hold of the session lock,
//                                   stop_recording, and the processing
//                                   time-out, which gives an unanswered
//                                   dictation up and ends its connection
//                                   (connection_end.cpp).
// An answer, through to the text:
//   message_service.cpp             handle_message: an answer belongs to the
//                                   oldest dictation queued on its
//                                   connection, else to the one recording
//                                   over it; a dictation takes one answer
//                                   (dictation.cpp). ai_complete types the
//                                   text (text_input/), closes the session
//                                   and writes the history; an error, or a
//                                   result without text, fails the dictation.
// Every failure goes through session_failure.cpp (the error, its delayed
// reset, the microphone released); the end of a connection is the message
// handler's last step.
//
// Who holds what: the session (recording_session.hpp) behind the session
// lock; each dictation's own record (dictation.hpp), which every task that
// acts for a dictation later holds and compares with the session's; the
// recorder's owner in AppState's RecorderSlot; and this record, one per
// program, held by AppState and passed to whatever needs it.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

#include "application/services/dictation.hpp"
#include "application/services/dictation_timing.hpp"
#include "application/services/pending_answers.hpp"

namespace orvane::application::services {

// Shortcut edges in the order the shortcut service reported them. One drain
// task at a time takes them from the front, so they reach shortcut_lock in
// that order even on a pool of threads.
struct ShortcutEdgeQueue {
    std::mutex mutex;
    std::deque<bool> edges;  // true = pressed
    bool draining = false;
};

// What the parts of a dictation share beyond the session: the road's
// delays, the shortcut's edges waiting for their turn, and per connection
// the dictations it owes an answer.
struct DictationShared {
    DictationTiming timing;
    ShortcutEdgeQueue edges;
    ConnectionRegistry connections;
};

}  // namespace orvane::application::services
