/*
 * Runs an X connection on a thread of its own. Each turn of State::run serves the queued jobs,
 * hands received events to on_event, asks on_turn for the next deadline and then sleeps in poll on
 * the X socket and an eventfd. Other threads change only the mutex-guarded queue and flags, then
 * write to the eventfd to end the sleep. State is shared between the X11Worker and its thread, so
 * a thread that outlives the object still has valid data.
 */
#include "platform/linux/x11_worker.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "core/logging/logging.hpp"
#include "platform/linux/x11_error_scope.hpp"

// X11 last: its macros (None, Bool, Status...) would clash with names above.
#include <X11/Xlib.h>

namespace orvane::platform::linux {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::platform::x11_worker");
    return logger;
}

// Turns a deadline into poll's argument: -1 waits without limit, 0 means it has passed. Rounding
// up matters: 0.4 ms left becomes 1, where rounding down would give 0 and make the loop spin until
// the deadline.
int poll_timeout(std::optional<X11Worker::Clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto ms =
        std::chrono::ceil<std::chrono::milliseconds>(*deadline - X11Worker::Clock::now()).count();
    if (ms <= 0) return 0;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// One call() waiting for its job.
struct Pending {
    // Moves from Queued to Running to Done, or from Queued to Dropped when the caller gives up
    // first. The mutex decides which of the two sides wins.
    enum class Phase { Queued, Running, Done, Dropped };
    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::Queued;
};

}  // namespace

struct X11Worker::State {
    Options options;
    Display* display = nullptr;
    int wake_fd = -1;
    Hooks hooks;
    std::thread thread;
    // Holds the id of no thread until run() starts, so on_worker_thread() is false before that.
    std::atomic<std::thread::id> thread_id{};

    std::mutex mutex;  // guards the fields below
    std::condition_variable ended_changed;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    bool ended = false;
    // Touched by the owning thread only.
    bool left_behind = false;

    // Adds one to the eventfd's counter. The descriptor stays readable until drained, so a wake
    // sent just before poll begins is not lost, and several wakes may merge into one turn.
    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake_fd, &one, sizeof one);
    }

    void drain_wake() const {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(wake_fd, &count, sizeof count);
    }

    // Answers whether the worker is to stop.
    bool serve_jobs() {
        // The queue is swapped out so that jobs run without the mutex and may call post()
        // themselves; what they post waits for the next turn.
        std::deque<std::function<void()>> taken;
        bool stop = false;
        {
            std::lock_guard lock(mutex);
            taken.swap(jobs);
            stop = stopping;
        }
        for (auto& job : taken) job();
        return stop;
    }

    void handle_pending_events() {
        // XNextEvent blocks on an empty queue, so XPending is asked before each read.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (hooks.on_event) hooks.on_event(event);
        }
    }

    void run() {
        thread_id.store(std::this_thread::get_id());
        const int x_fd = ConnectionNumber(display);
        while (true) {
            if (serve_jobs()) break;
            handle_pending_events();
            const std::optional<Clock::time_point> next =
                hooks.on_turn ? hooks.on_turn() : std::nullopt;
            XFlush(display);
            // The turn's own requests may have brought events already read.
            if (XPending(display) > 0) continue;
            pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
            if (::poll(fds, 2, poll_timeout(next)) < 0 && errno != EINTR) {
                log()->error("The {} worker cannot wait on its X connection (errno {})",
                             options.name, errno);
                break;
            }
            if (fds[1].revents & POLLIN) drain_wake();
        }
        // No job is queued after the stop: what came before it still runs,
        // so no caller waits for its bound on a job that will never come.
        serve_jobs();
        if (hooks.on_stop) hooks.on_stop();
        // Has the server process what on_stop requested, and its errors reported, before the
        // thread announces its end.
        XSync(display, False);
        std::lock_guard lock(mutex);
        ended = true;
        ended_changed.notify_all();
    }
};

core::Result<std::unique_ptr<X11Worker>> X11Worker::open(Options options) {
    const char* name = options.display_name.empty() ? nullptr : options.display_name.c_str();
    Display* display = XOpenDisplay(name);
    if (!display) {
        // A null name makes Xlib use $DISPLAY, so the message shows that value instead.
        const char* shown = name ? name : std::getenv("DISPLAY");
        return core::fail(fmt::format("cannot open the X display \"{}\"", shown ? shown : ""));
    }
    const int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        // Saved first because XCloseDisplay may overwrite errno.
        const int error = errno;
        XCloseDisplay(display);
        return core::fail(fmt::format("cannot create the wake-up descriptor (errno {})", error));
    }
    XErrorScope::adopt(display);
    auto state = std::make_shared<State>();
    state->options = std::move(options);
    state->display = display;
    state->wake_fd = wake_fd;
    return std::unique_ptr<X11Worker>(new X11Worker(std::move(state)));
}

X11Worker::X11Worker(std::shared_ptr<State> state) : state_(std::move(state)) {}

X11Worker::~X11Worker() {
    stop();
    // A thread left behind inside a request keeps its connection open.
    if (state_->left_behind) return;
    XErrorScope::forget(state_->display);
    XCloseDisplay(state_->display);
    ::close(state_->wake_fd);
}

void X11Worker::stop() {
    if (!state_->thread.joinable()) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake();
    bool ended = false;
    {
        std::unique_lock lock(state_->mutex);
        // join() has no time limit, so the thread's end is awaited here first. The predicate is
        // also checked before waiting, which covers a thread that ended earlier.
        ended = state_->ended_changed.wait_for(lock, state_->options.stop_bound,
                                               [&] { return state_->ended; });
    }
    if (!ended) {
        // Closing the connection under a thread that is inside a request
        // would break that request; the thread keeps the state alive.
        log()->warn("The {} worker did not stop within {} ms; its X connection is left open",
                    state_->options.name, state_->options.stop_bound.count());
        state_->left_behind = true;
        state_->thread.detach();
        return;
    }
    state_->thread.join();
}

Display* X11Worker::display() const { return state_->display; }

void X11Worker::start(Hooks hooks) {
    // A second start while the thread is held is ignored, along with its hooks.
    if (state_->thread.joinable()) return;
    state_->hooks = std::move(hooks);
    XFlush(state_->display);
    // The thread's own copy of the pointer keeps State alive if stop() has to detach it.
    state_->thread = std::thread([state = state_] { state->run(); });
}

bool X11Worker::post(std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        // Checked under the same lock that sets the flag, so a job is either queued before the
        // stop or refused.
        if (state_->stopping) return false;
        state_->jobs.push_back(std::move(job));
    }
    state_->wake();
    return true;
}

bool X11Worker::call(std::function<void()> job, std::chrono::milliseconds bound) {
    // Queueing from the worker thread would make it wait for itself until the bound ran out. Run
    // directly, the job goes ahead of those already queued.
    if (on_worker_thread()) {
        job();
        return true;
    }
    if (!state_->thread.joinable()) return false;
    auto pending = std::make_shared<Pending>();
    const bool queued = post([pending, job = std::move(job)] {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->phase == Pending::Phase::Dropped) return;
            pending->phase = Pending::Phase::Running;
        }
        // Runs without the lock, so a caller whose bound expires can return while the job is still
        // going.
        job();
        std::lock_guard lock(pending->mutex);
        pending->phase = Pending::Phase::Done;
        pending->changed.notify_all();
    });
    if (!queued) return false;
    std::unique_lock lock(pending->mutex);
    if (pending->changed.wait_for(lock, bound,
                                  [&] { return pending->phase == Pending::Phase::Done; }))
        return true;
    // Only a job that has not begun can be withdrawn; the queued wrapper sees Dropped and returns
    // without running it. In the Running phase the job continues, though the caller gets false.
    if (pending->phase == Pending::Phase::Queued) pending->phase = Pending::Phase::Dropped;
    return false;
}

void X11Worker::wake() { state_->wake(); }

bool X11Worker::on_worker_thread() const {
    return std::this_thread::get_id() == state_->thread_id.load();
}

void X11Worker::handle_pending_events() { state_->handle_pending_events(); }

bool X11Worker::pump_until(Clock::time_point deadline,
                           const std::function<bool(const XEvent&)>& wanted, XEvent& out) {
    Display* display = state_->display;
    const int x_fd = ConnectionNumber(display);
    while (true) {
        while (XPending(display) > 0) {
            XNextEvent(display, &out);
            if (wanted(out)) return true;
            if (state_->hooks.on_event) state_->hooks.on_event(out);
        }
        // The deadline is checked only once the received events are used up, so an answer that has
        // already arrived counts even when time is over.
        const int left = poll_timeout(deadline);
        if (left == 0) return false;
        pollfd fd = {x_fd, POLLIN, 0};
        ::poll(&fd, 1, left);
    }
}

}  // namespace orvane::platform::linux
