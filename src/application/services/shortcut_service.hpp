// What a press or a release of the dictation shortcut does: the decision on
// the session state, the start sequence around the session start (connect
// when needed, the target window, the panel, the start window, a stop that
// was queued meanwhile) and the stop. A press always starts and a release
// always stops, whatever recording mode the settings hold. (The road in
// order: dictation_shared.hpp.)
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "application/services/dictation.hpp"
#include "application/state/app_state.hpp"
#include "core/runtime/async_mutex.hpp"
#include "platform/app.hpp"

namespace orvane::application::services::shortcut_service {

// The handling of an edge whose turn at shortcut_lock has come (`turn`
// holds it). Every edge comes here through accept_shortcut_edge, whose drain
// makes the capture test and waits for the turn.
boost::asio::awaitable<void> handle_shortcut_edge(platform::AppHandlePtr app,
                                                  std::shared_ptr<state::AppState> state,
                                                  bool is_pressed,
                                                  core::runtime::AsyncMutex::Guard turn);

// Queues an accepted edge and makes sure a drain task runs: the edges take
// their turns at shortcut_lock in the order they were accepted, each then
// handled in a task of its own. Returns at once.
void accept_shortcut_edge(platform::AppHandlePtr app, std::shared_ptr<state::AppState> state,
                          const boost::asio::any_io_executor& executor, bool is_pressed);

// Fails a start made by the shortcut handler: Error(message) is announced when
// the session was starting or recording; the panel is shown when show_panel is
// true; the delayed reset is scheduled in every case. Writes no log line.
// With `dictation`, only that dictation is failed: a start that fails late
// never fails a newer one. (In shortcut_service_failure.cpp.)
boost::asio::awaitable<void> fail_session(platform::AppHandlePtr app, const state::AppState& state,
                                          std::string message, bool show_panel,
                                          DictationPtr dictation = nullptr);

}  // namespace orvane::application::services::shortcut_service
