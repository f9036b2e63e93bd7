// The session's transitions as their owners make them (change and event under
// one hold of the session lock), alone and with many tasks at once.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <random>

#include "application/services/dictation_shared.hpp"
#include "application/services/recording_service.hpp"
#include "application/services/shortcut_service.hpp"
#include "application/state/app_state.hpp"
#include "core/runtime/runtime.hpp"
#include "events/emit.hpp"
#include "platform/headless/app_headless.hpp"
#include "support/app_state_builder.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::application::services::RecordingSession;
using orvane::application::services::RecordingState;
using orvane::application::services::SessionLockPtr;
using orvane::application::state::AppState;
using orvane::platform::headless::HeadlessApp;
namespace recording_service = orvane::application::services::recording_service;
namespace shortcut_service = orvane::application::services::shortcut_service;
namespace events = orvane::events;
namespace asio = boost::asio;

// For states without a message only, since message is fixed to null; payload("idle") gives
// {"message":null,"state":"idle"}. Errors need their text written out.
std::string payload(const char* state) {
    return std::string(R"({"message":null,"state":")") + state + "\"}";
}

// One step of an owner: changes the session and reports the states to announce.
using Step = std::function<std::vector<RecordingState>(RecordingSession&)>;

// For steps that announce just the state they end in. The returned vector holds a copy, so later
// changes to the session do not affect it.
std::vector<RecordingState> announce(RecordingSession& s) { return {s.state}; }

// Each case puts a fresh session into its starting state, runs one step and compares the emitted
// payloads. No lock is needed, because the session is local to one thread; ordering between tasks
// is left to the concurrent test.
TEST(Transitions, EachOwnerChangeAndItsEvent) {
    const struct {
        const char* what;
        RecordingState from;
        Step step;
        std::vector<std::string> events;
    } cases[] = {
        {"press from idle",
         RecordingState::idle(),
         [](RecordingSession& s) {
             s.begin_starting();
             return announce(s);
         },
         {payload("starting")}},
        {"press from completed",
         RecordingState::completed(),
         [](RecordingSession& s) {
             s.begin_starting();
             return announce(s);
         },
         {payload("starting")}},
        {"press from error drops the message",
         RecordingState::error("old"),
         [](RecordingSession& s) {
             s.begin_starting();
             return announce(s);
         },
         {payload("starting")}},
        {"command start is silent",
         RecordingState::idle(),
         [](RecordingSession& s) {
             // The same change as a press, but the empty list means that no event is emitted for
             // it.
             s.begin_starting();
             return std::vector<RecordingState>{};
         },
         {}},
        {"start request sent",
         RecordingState::starting(),
         [](RecordingSession& s) {
             s.mark_recording();
             return announce(s);
         },
         {payload("recording")}},
        {"recording even from an error",
         RecordingState::error("e"),
         [](RecordingSession& s) {
             // mark_recording does not look at the state it comes from, so a caller that must not
             // revive a failed session has to check first, as the drivers below do.
             s.mark_recording();
             return announce(s);
         },
         {payload("recording")}},
        {"recorder cannot start",
         RecordingState::starting(),
         [](RecordingSession& s) {
             s.fail("failed_to_start_recording");
             return announce(s);
         },
         {R"({"message":"failed_to_start_recording","state":"error"})"}},
        {"stop",
         RecordingState::recording(),
         [](RecordingSession& s) {
             // Two states pass within one step, so each is copied into the list as it is reached;
             // returning only the final state would lose the stopping event.
             std::vector<RecordingState> out;
             s.freeze_duration();
             s.state = RecordingState::stopping();
             out.push_back(s.state);
             s.freeze_duration();
             s.state = RecordingState::processing();
             out.push_back(s.state);
             return out;
         },
         {payload("stopping"), payload("processing")}},
        {"processing time-out",
         RecordingState::processing(),
         [](RecordingSession& s) {
             s.reset();
             return announce(s);
         },
         {payload("idle")}},
        {"start cancel",
         RecordingState::error("during the wait"),
         [](RecordingSession& s) {
             s.reset();
             return announce(s);
         },
         {payload("idle")}},
        {"final result",
         RecordingState::processing(),
         [](RecordingSession& s) {
             std::vector<RecordingState> out;
             // Completed is announced under the name idle, and the reset after it announces idle
             // again, which is why two identical payloads are expected.
             s.state = RecordingState::completed();
             out.push_back(s.state);
             s.reset();
             out.push_back(s.state);
             return out;
         },
         {payload("idle"), payload("idle")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessApp app;
        RecordingSession session;
        session.state = c.from;
        // The step has finished by the time its events are emitted, so the payloads must come from
        // the copies it returned and not from the session.
        for (auto& state : c.step(session)) events::emit_recording_state_changed(app, state);
        EXPECT_EQ(app.events_named("recording-state-changed"), c.events);
    }
}

// Replays the announced states on the state machine: each must be reachable
// from the one announced before it. Events that left in another order than the
// changes break the chain.
void expect_consistent_chain(const std::vector<std::string>& announced) {
    // Read it as state to permitted predecessors: error may only follow starting or recording.
    // Idle may follow idle because a finished dictation announces completed and then its reset,
    // both as idle. A state name without an entry makes at() throw.
    const std::map<std::string, std::set<std::string>> allowed_after = {
        {"starting", {"idle", "error"}},      {"recording", {"starting"}},
        {"error", {"starting", "recording"}}, {"stopping", {"recording"}},
        {"processing", {"stopping"}},         {"idle", {"processing", "idle", "error"}},
    };
    // A new session is idle without having announced it, so the first event is checked against
    // idle; a log that opens with recording fails at event 0.
    std::string previous = "idle";
    for (std::size_t i = 0; i < announced.size(); ++i) {
        const auto value = nlohmann::json::parse(announced[i]);
        const std::string current = value.at("state");
        // A fatal assertion in a helper returns from the helper only, so the calling test goes on
        // with its remaining checks.
        ASSERT_TRUE(allowed_after.at(current).count(previous))
            << "event " << i << ": " << current << " after " << previous;
        // The message must be null exactly when the state is not error, so both a missing error
        // text and a leftover one are caught.
        ASSERT_EQ(value.at("message").is_null(), current != "error") << announced[i];
        previous = current;
    }
}

// Reposting itself on each pass gives the thread back between checks. A plain spin would hold it,
// and with eight waiting tasks on a four-thread runtime the waiters could occupy every thread.
asio::awaitable<void> start_together(std::shared_ptr<std::atomic<bool>> go) {
    while (!*go) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

// Drivers take the session through whole dictations while failers try to break them, all emitting
// under the session lock. The recorded events must then form a valid chain, which they would not
// if some event left after the lock was released.
TEST(Transitions, ConcurrentOwnersAnnounceInTheOrderOfTheirChanges) {
    orvane::core::runtime::Runtime runtime(4);
    auto app = std::make_shared<HeadlessApp>();
    auto state = orvane::testing::make_app_state();
    SessionLockPtr session = state->recording_state;
    // Very short, so resets fire while the drivers are still busy and compete with new starts,
    // instead of all landing at the end.
    state->dictation->timing.error_reset = 1ms;

    constexpr int kDrivers = 4;
    constexpr int kFailers = 4;
    constexpr int kRounds = 150;
    std::vector<std::future<void>> done;
    // Everyone starts once all are spawned, and the failers go on until the
    // last driver is done: on a busy machine the drivers could otherwise be
    // done before the failers are spawned, or the failers before the drivers
    // begin, and no failure would meet a dictation.
    auto go = std::make_shared<std::atomic<bool>>(false);
    // Shared by value with the coroutines, like the go flag, so each task keeps it alive for as
    // long as it runs.
    auto drivers_left = std::make_shared<std::atomic<int>>(kDrivers);

    // Drivers run whole dictations, each step only on their own dictation.
    for (int d = 0; d < kDrivers; ++d) {
        done.push_back(asio::co_spawn(
            runtime.executor(),
            [app, session, go, drivers_left]() -> asio::awaitable<void> {
                auto yield = []() -> asio::awaitable<void> {
                    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
                };
                co_await start_together(go);
                for (int round = 0; round < kRounds; ++round) {
                    // Declared ahead of the jumps to next, because goto may not skip the
                    // initialization of a variable that is still in scope at its label.
                    std::shared_ptr<orvane::application::services::Dictation> mine;
                    {
                        auto s = co_await session->lock();
                        // Another driver's dictation may be running. The jump leaves the block,
                        // which destroys the guard, so the lock is already free when the coroutine
                        // yields at next.
                        if (!s->state.is_startable()) goto next;
                        s->begin_starting();
                        // Remembered for the later steps. Owning the pointer also keeps this
                        // dictation's address from being reused by a later one, so comparing
                        // pointers is reliable.
                        mine = s->dictation;
                        events::emit_recording_state_changed(*app, s->state);
                    }
                    co_await yield();
                    {
                        auto s = co_await session->lock();
                        // The lock was free during the yield, so the dictation may have failed,
                        // been reset and been followed by another driver's. The state alone does
                        // not show that: a foreign dictation can be in Starting too, and marking
                        // it as recording would break its owner's sequence.
                        if (s->dictation != mine || s->state.kind != RecordingState::Kind::Starting)
                            goto next;
                        s->mark_recording();
                        events::emit_recording_state_changed(*app, s->state);
                    }
                    co_await yield();
                    {
                        auto s = co_await session->lock();
                        if (s->dictation != mine ||
                            s->state.kind != RecordingState::Kind::Recording)
                            goto next;
                        // The same order as in the stop case above: the duration is frozen before
                        // the state moves on, here and again before Processing.
                        s->freeze_duration();
                        s->state = RecordingState::stopping();
                        events::emit_recording_state_changed(*app, s->state);
                    }
                    co_await yield();
                    {
                        auto s = co_await session->lock();
                        if (s->dictation != mine || s->state.kind != RecordingState::Kind::Stopping)
                            goto next;
                        s->freeze_duration();
                        s->state = RecordingState::processing();
                        events::emit_recording_state_changed(*app, s->state);
                    }
                    co_await yield();
                    {
                        auto s = co_await session->lock();
                        if (s->dictation != mine ||
                            s->state.kind != RecordingState::Kind::Processing)
                            goto next;
                        // Completed and the reset share one hold of the lock, so no other task
                        // finds the session in Completed and the two idle events stay next to each
                        // other.
                        s->state = RecordingState::completed();
                        events::emit_recording_state_changed(*app, s->state);
                        s->reset();
                        events::emit_recording_state_changed(*app, s->state);
                    }
                next:
                    // Reached by finished and abandoned rounds alike. Without it, a driver that
                    // finds the session taken would go straight to its next attempt and use up its
                    // rounds faster.
                    co_await yield();
                }
                // Counted down once per driver after its last round; at zero the failers are free
                // to stop.
                --*drivers_left;
            },
            asio::use_future));
    }
    // Failers fail whatever runs, through both operations.
    for (int f = 0; f < kFailers; ++f) {
        done.push_back(asio::co_spawn(
            runtime.executor(),
            [app, state, session, f, go, drivers_left]() -> asio::awaitable<void> {
                co_await start_together(go);
                // A fixed seed per failer repeats the same choices on every run; how the tasks
                // interleave still varies.
                std::mt19937 random(static_cast<unsigned>(f));
                // Runs at least 150 rounds and then continues while any driver is left, so late
                // dictations meet failures too.
                for (int round = 0; round < kRounds || *drivers_left > 0; ++round) {
                    const std::string message =
                        "failure " + std::to_string(f) + "/" + std::to_string(round);
                    if (random() % 2) {
                        co_await recording_service::fail_session(app, session, message);
                    } else {
                        co_await shortcut_service::fail_session(app, *state, message, false);
                    }
                    // Zero to seven yields between failures, which shifts the failers against the
                    // drivers so that failures land at different steps of a dictation.
                    for (unsigned i = random() % 8; i > 0; --i) {
                        co_await asio::post(co_await asio::this_coro::executor,
                                            asio::use_awaitable);
                    }
                }
            },
            asio::use_future));
    }
    *go = true;
    // Waits for drivers and failers alike and rethrows an exception from any of them, so after
    // this loop only pending resets can still touch the session.
    for (auto& d : done) d.get();
    std::this_thread::sleep_for(200ms);  // let the last resets run

    RecordingState last;
    // Reads the state under the lock. Capturing last by reference is fine because get() waits for
    // the coroutine to finish.
    asio::co_spawn(
        runtime.executor(),
        [session, &last]() -> asio::awaitable<void> {
            auto locked = co_await session->lock();
            last = locked->state;
        },
        asio::use_future)
        .get();

    const auto announced = app->events_named("recording-state-changed");
    // An empty or very short log would pass the chain check without proving anything.
    ASSERT_GT(announced.size(), 100u);
    expect_consistent_chain(announced);
    // The last event tells the state the session is in.
    const auto final_event = nlohmann::json::parse(announced.back());
    // With all drivers and failers finished, no dictation should be left halfway, so any kind
    // other than Error is expected to have been announced as idle.
    EXPECT_EQ(final_event.at("state"), last.kind == RecordingState::Kind::Error ? "error" : "idle");
    std::size_t errors = 0;
    // Each comparison adds 0 or 1, which counts the error events.
    for (const auto& e : announced) errors += e.find(R"("state":"error")") != std::string::npos;
    // Without a single error the failers never hit a live dictation, and the run would not have
    // tested failures against drivers at all.
    EXPECT_GT(errors, 0u);
}

}  // namespace
