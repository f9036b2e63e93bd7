#pragma once

// One thread and one display connection of our own for an X11 piece of the
// program (the global shortcut, the clipboard, the synthetic keyboard): after
// start() only that thread touches the connection. It wakes on what the
// server sends and on what other threads hand it, reads the events through
// the piece's handler and wakes by itself at the deadline the piece names.
//
// Other threads hand it work with post() (no answer) or call() (an answer,
// awaited for a bounded time): a stuck X connection never hangs the caller.
// A call that times out is dropped when it has not begun; one that has begun
// runs to its end unobserved. So a job holds what it uses by value or by
// shared pointer, never by reference to the caller's locals.
//
//   auto worker = X11Worker::open({.name = "clipboard"});   // no thread yet
//   Display* d = worker.value()->display();                 // set up: windows, atoms
//   worker.value()->start({.on_event = ..., .on_turn = ..., .on_stop = ...});
//   auto owner = worker.value()->call<Window>([d] { return XGetSelectionOwner(d, a); }, 500ms);

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

struct _XDisplay;
union _XEvent;

namespace orvane::platform::linux {

class X11Worker {
  public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        // Empty = $DISPLAY.
        std::string display_name;
        // Names the worker in log lines ("shortcut", "clipboard", "keyboard").
        std::string name = "X11";
        // How long the destructor waits for the thread to end. A thread that
        // stays stuck in a request beyond it is left behind with its
        // connection, so that the program can still exit.
        std::chrono::milliseconds stop_bound{2000};
    };

    // What the piece does on the worker thread. Any of them may be empty.
    struct Hooks {
        // Each event read from the connection, in order.
        std::function<void(_XEvent&)> on_event;
        // After each turn's jobs and events: when the worker must wake next
        // by itself, nothing when only a job or an event should wake it.
        std::function<std::optional<Clock::time_point>()> on_turn;
        // The last work on the connection before the thread ends (ungrab,
        // give back, destroy windows). Jobs queued before the stop have run.
        std::function<void()> on_stop;
    };

    // Opens the connection (adopted by XErrorScope: stray errors are logged,
    // never fatal). The failure says why, naming the display.
    static core::Result<std::unique_ptr<X11Worker>> open(Options options);

    // Stops the thread (bounded by `stop_bound`) and closes the connection.
    ~X11Worker();
    // Stops the thread, bounded by `stop_bound`; the connection stays open
    // until the destructor. A piece whose hooks reach the worker through its
    // own pointer stops it first, so that the pointer is still set while the
    // last turn and on_stop run. Idempotent.
    void stop();
    X11Worker(const X11Worker&) = delete;
    X11Worker& operator=(const X11Worker&) = delete;

    // The connection: before start() for the opening thread's set-up, from
    // then on for the worker thread only (jobs and hooks).
    _XDisplay* display() const;

    // Starts the thread; once.
    void start(Hooks hooks);

    // Queues a job for the worker thread. False once the worker has stopped.
    bool post(std::function<void()> job);

    // Runs the job on the worker thread and waits at most `bound` for it to
    // end. True when it ran to its end in time; on the worker thread itself
    // the job runs at once.
    bool call(std::function<void()> job, std::chrono::milliseconds bound);

    // The same with an answer: nothing when the job did not end in time or
    // the worker has stopped.
    template <class T>
    std::optional<T> call(std::function<T()> job, std::chrono::milliseconds bound) {
        auto answer = std::make_shared<std::optional<T>>();
        if (!call([job = std::move(job), answer] { answer->emplace(job()); }, bound))
            return std::nullopt;
        return std::move(*answer);
    }

    // Asks the thread for another turn (on_turn is asked again).
    void wake();

    bool on_worker_thread() const;

    // Worker thread only. Handles the events already received, through
    // on_event.
    void handle_pending_events();
    // Worker thread only. Reads events until one satisfies `wanted` (copied to
    // `out`, not handed to on_event; true) or `deadline` passes (false); the
    // others go to on_event meanwhile. Jobs wait until the caller returns.
    bool pump_until(Clock::time_point deadline, const std::function<bool(const _XEvent&)>& wanted,
                    _XEvent& out);

    struct State;

  private:
    explicit X11Worker(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace orvane::platform::linux
