// The X11 worker against a real X server whose connection gets stuck: while
// another client holds the server to itself (XGrabServer), no request of the
// worker is answered. Callers still come back at their bound, the worker
// ends within its stop bound, and once the server is free again the work
// goes on.
#include "platform/linux/x11_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/linux/global_shortcut_x11.hpp"
#include "support/sync_await.hpp"

// X11 last: its macros (None, Bool, Status...) clash with names in the headers above.
#include <X11/Xlib.h>

namespace orvane::platform::linux {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far above any bound of the tests, far below forever: a caller that waits
// on a stuck connection without a bound is caught, a loaded machine is not.
constexpr auto kHung = 20s;

// Another client that has the server to itself while it lives.
class ServerGrab {
  public:
    ServerGrab() : display_(XOpenDisplay(nullptr)) {
        XGrabServer(display_);
        XSync(display_, False);
    }
    ~ServerGrab() {
        XUngrabServer(display_);
        XCloseDisplay(display_);
    }

  private:
    Display* display_;
};

std::unique_ptr<X11Worker> started_worker(std::chrono::milliseconds stop_bound = 2s) {
    auto opened = X11Worker::open({.display_name = {}, .name = "test", .stop_bound = stop_bound});
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (!opened) return nullptr;
    auto worker = std::move(opened).value();
    worker->start({});
    return worker;
}

// A round trip to the server on the worker thread: the answer is the root.
std::function<unsigned long()> round_trip(X11Worker& worker) {
    return [display = worker.display()] {
        XSync(display, False);
        return static_cast<unsigned long>(DefaultRootWindow(display));
    };
}

TEST(X11Worker, ACallOnAStuckConnectionComesBackAtItsBoundAndTheWorkGoesOnLater) {
    auto worker = started_worker();
    ASSERT_TRUE(worker);
    ASSERT_TRUE(worker->call(round_trip(*worker), 5s).has_value());
    {
        ServerGrab grab;
        const auto start = Clock::now();
        // The first job is stuck in its round trip, the second waits behind it.
        EXPECT_FALSE(worker->call(round_trip(*worker), 300ms).has_value());
        EXPECT_FALSE(worker->call(round_trip(*worker), 300ms).has_value());
        const auto took = Clock::now() - start;
        EXPECT_GE(took, 600ms);
        EXPECT_LT(took, kHung);
    }
    // The stuck job ends with the grab; the one dropped at its bound never
    // runs, and new calls are answered again.
    EXPECT_TRUE(orvane::testing::eventually(
        [&] { return worker->call(round_trip(*worker), 1s).has_value(); }, 10s));
}

TEST(X11Worker, EndsWithinItsStopBoundWhileItsConnectionIsStuck) {
    // Opened first: a new connection is not set up while the server is held.
    auto worker = started_worker(300ms);
    ASSERT_TRUE(worker);
    ServerGrab grab;
    worker->post([display = worker->display()] { XSync(display, False); });
    const auto start = Clock::now();
    worker.reset();
    EXPECT_LT(Clock::now() - start, kHung);
}

// A piece that reaches its worker through its own pointer from the hooks
// (the clipboard does, to read events in the middle of a restore) stops the
// worker before letting go of it: a turn under way at that moment ends with
// the pointer still set.
TEST(X11Worker, ATurnUnderWayAtTheStopStillReachesTheWorkerThroughItsOwner) {
    struct Piece {
        std::unique_ptr<X11Worker> x11;
        ~Piece() {
            x11->stop();
            x11.reset();
        }
    };
    std::atomic<bool> armed{false}, in_turn{false}, reached{false};
    auto piece = std::make_unique<Piece>();
    auto opened = X11Worker::open({.display_name = {}, .name = "test"});
    ASSERT_TRUE(opened.ok()) << opened.error();
    piece->x11 = std::move(opened).value();
    Piece* p = piece.get();
    p->x11->start({.on_turn = [&, p]() -> std::optional<X11Worker::Clock::time_point> {
        if (!armed.exchange(false)) return std::nullopt;
        in_turn = true;
        std::this_thread::sleep_for(300ms);
        p->x11->handle_pending_events();
        reached = true;
        return std::nullopt;
    }});
    armed = true;
    p->x11->wake();
    ASSERT_TRUE(orvane::testing::eventually([&] { return in_turn.load(); }, 5s));
    piece.reset();
    EXPECT_TRUE(reached.load());
}

TEST(X11Worker, JobsRunInTheirOrderAndOnTheWorkerThread) {
    auto worker = started_worker();
    ASSERT_TRUE(worker);
    std::vector<int> order;  // touched only on the worker thread
    for (int i = 0; i < 5; ++i) worker->post([&order, i] { order.push_back(i); });
    const auto seen = worker->call<std::vector<int>>(
        [&] {
            EXPECT_TRUE(worker->on_worker_thread());
            return order;
        },
        5s);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(worker->on_worker_thread());
}

TEST(X11Worker, TheShortcutAnswersWithinItsTimeOutWhileTheServerIsHeld) {
    X11GlobalShortcut service({.display_name = {}, .request_timeout = 300ms});
    ASSERT_TRUE(service.available()) << service.unavailable_reason();
    const Shortcut shortcut = parse_shortcut("Control+Alt+F7").value();
    {
        ServerGrab grab;
        const auto start = Clock::now();
        const auto result = service.register_shortcut(shortcut);
        EXPECT_LT(Clock::now() - start, kHung);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "the shortcut thread did not answer within 300 ms");
    }
    // The grab that was under way when the caller gave up is carried out
    // once the server is free; what the service says agrees with it.
    EXPECT_TRUE(orvane::testing::eventually([&] { return service.is_registered(shortcut); }, 10s));
    EXPECT_TRUE(service.unregister_shortcut(shortcut).ok());
    EXPECT_FALSE(service.is_registered(shortcut));
}

}  // namespace
}  // namespace orvane::platform::linux
