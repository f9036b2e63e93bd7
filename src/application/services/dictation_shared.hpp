// The dictation road, in order, file by file. Paths are under src/; a bare
// file name is in this folder. Module paths and log targets are the
// namespaces (shortcut_service, recording_service, message_service,
// connection_service). [brackets] name the thread a step runs on; "pool"
// is the Asio runtime's threads.
//
// A press, to the first audio frame on the socket:
//   platform/linux/x11_worker.cpp                 [the shortcut's X11 worker]
//       waits on the display connection and hands each event to
//   platform/linux/global_shortcut_x11.cpp
//       on_event: a KeyPress that matches a grab marks the grab held (the
//       key's repeats are dropped) and delivers Pressed through
//   platform/global_shortcut.cpp
//       deliver, to the handler set by
//   bootstrap/shortcut_handler.cpp                [still the X11 worker]
//       on_global_shortcut never waits: AppState::shortcut_pressed drops a
//       second Pressed before its release, and the edge goes to
//   shortcut_service.cpp                          [pool]
//       accept_shortcut_edge queues it in DictationShared::edges; one drain
//       task skips it while the settings capture a shortcut
//       (AppState::shortcut_capture_enabled), waits for its turn at
//       AppState::shortcut_lock and spawns handle_shortcut_edge. Under the
//       session lock (session_lock.hpp) begin_starting (recording_session.cpp)
//       leaves the session Starting on a new Dictation (dictation.hpp),
//       announced through events/emit.cpp. With the turn given back,
//       run_start connects when the slot holds no live client
//       (connection_service.cpp: the client, network/websocket_client.cpp,
//       starts its reader and writer tasks, the message handler task is
//       spawned), remembers the target window (AppState::text_input), shows
//       the panel, waits DictationTiming::start_window and calls
//   recording_service_start.cpp                   [pool]
//       start_session opens the recorder on a thread of its own (a recorder
//       left stale by a settings change is rebuilt first,
//       settings_service.cpp):
//   audio/recorder.cpp
//       start spawns
//   audio/recording_thread.cpp                    [the recorder thread]
//       which creates the Opus encoder (for Opus), picks the device and
//       opens the capture stream of
//   platform/linux/audio_capture_portaudio.cpp    [capture callback thread]
//       whose every block goes through
//   audio/capture_state.cpp
//       on_input_block: mono, 16 kHz (audio/sample_conversion.cpp), then
//       320-sample Opus frames (audio/opus_encoder.cpp) or PCM blocks onto
//       the recorder's blocking chunk channel.
//   recording_service_start.cpp again             [pool]
//       Once started, the recorder is marked as this dictation's
//       (RecorderSlot::owner, recording_service_release.cpp), the recorder
//       watch is spawned, and
//   infra/audio/pipeline.cpp                      [the pipeline thread]
//       moves the chunks to an async channel. start_recording goes out with
//       the recording context (asr_enhancement.cpp, vocabulary/), the
//       dictation keeps its client (Dictation::set_streaming), the
//       forwarding task is spawned and the session is left Recording.
//   infra/audio/forwarder.cpp                     [pool]
//       forward_audio holds the first chunks for its warm-up, then hands
//       each one to the client the slot holds at that moment
//       (AppState::ws_client):
//   network/websocket_client.cpp                  [pool, the socket's writer]
//       send_audio puts a binary frame (network/binary_frame.cpp) on the
//       outgoing channel; the writer task sends it
//       (network/ws_stream_transport.hpp).
//
// A release, to the wait for the answer:
//   shortcut_service.cpp
//       handle_shortcut_edge: Recording stops; a release while Starting
//       sets RecordingSession::stop_after_start and the start stops right
//       after it has begun.
//   recording_service_stop.cpp
//       stop_session: Stopping; the recorder stopped (only while it is this
//       dictation's, recording_service_release.cpp), which flushes the last
//       frame; the forwarder given DictationTiming::forwarding_drain to send
//       it; then under one hold of the slot and the session lock Processing,
//       the duration and the answer's connection kept on the Dictation, and
//       the dictation queued on its connection's PendingAnswers
//       (pending_answers.hpp); stop_recording; the processing time-out,
//       which gives an unanswered dictation up and ends its connection
//       (connection_service_end.cpp).
//
// An answer, to the text in the window and the history entry:
//   network/ws_stream_transport.hpp               [pool, the socket's reader]
//       reads a frame for
//   network/websocket_client.cpp
//       run_reader: a text message of at most 64 KiB, decoded
//       (network/message_records.cpp), goes on the incoming channel.
//   message_service.cpp                           [pool]
//       run_message_handler, one task per connection, finds the
//       connection's record in DictationShared::connections and hands each
//       message to handle_message. An answer belongs to the oldest
//       dictation waiting on the connection, else to the one recording over
//       it: a transcript is kept on it (Dictation::set_transcript) and
//       shown; an ai_delta is shown; an ai_complete takes the dictation off
//       PendingAnswers and claims its one answer (Dictation::claim_answer,
//       dictation.cpp) under the session lock, shows it, and, holding
//       AppState::text_input's mutex, calls
//   platform/linux/text_input_x11.cpp             [pool, waiting on X11 workers]
//       insert_text, the inserter: text_input/insertion_path.cpp chooses the
//       road, and the text is typed (platform/linux/keyboard_xtest.cpp) or
//       pasted through the clipboard (platform/linux/clipboard_x11.cpp) and
//       the paste key, each on an X11 worker of its own.
//   message_service.cpp again
//       Under the session lock Completed then Idle, both announced; a
//       capture still running for the dictation is stopped; then
//   history/history_storage.cpp
//       history_add_entry puts the entry (the Dictation's transcript, the
//       text, its duration) first and rewrites history.json whole
//       (history/history_file.cpp, core/fs/store_file.cpp); history-updated
//       is announced and the panel hidden.
//
// Every failure goes through session_failure.cpp (the error, its delayed
// reset after DictationTiming::error_reset, the microphone released); its
// two short forms are recording_service::fail_session (recording_service.cpp)
// and shortcut_service::fail_session (shortcut_service_failure.cpp). The
// message handler's last step is the end of its connection.
//
// Where the state of a dictation lives:
//   AppState (application/state/app_state.hpp): the shortcut's flags and
//       turn (shortcut_pressed, shortcut_capture_enabled, shortcut_lock),
//       the connection slot, the recorder with the dictation that opened it
//       (RecorderSlot), the inserter (TextInputSlot).
//   DictationShared (below), one per program, held by AppState: the road's
//       delays (DictationTiming, dictation_timing.hpp), the shortcut's edges
//       waiting for their turn, and per connection the dictations it owes
//       an answer (ConnectionDictations, pending_answers.hpp).
//   RecordingSession (recording_session.hpp) behind the session lock: where
//       the one session stands (RecordingState, events/recording_state.hpp),
//       its times, and the dictation it is on.
//   Dictation (dictation.hpp), one per press: its transcript, duration,
//       connections and end. Every task that acts for a dictation later
//       holds its record and compares it with the session's.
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
// delays (the session reads them through RecordingSession::timing), the
// shortcut's edges waiting for their turn, and per connection the
// dictations it owes an answer.
struct DictationShared {
    DictationTiming timing;
    ShortcutEdgeQueue edges;
    ConnectionRegistry connections;
};

}  // namespace orvane::application::services
