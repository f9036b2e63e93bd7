// Failing a session through the two fail operations, and the delayed reset,
// on a real multi-threaded runtime with a short injected delay.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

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
using orvane::application::services::SessionLock;
using orvane::application::services::SessionLockPtr;
using orvane::application::state::AppState;
using orvane::platform::headless::HeadlessApp;
using orvane::platform::headless::WindowRequest;
namespace recording_service = orvane::application::services::recording_service;
namespace shortcut_service = orvane::application::services::shortcut_service;
namespace events = orvane::events;
namespace asio = boost::asio;

// The fixture stores this in the error_reset timing before each test body, and a test that needs
// wider gaps overwrites it there.
constexpr auto kResetDelay = 40ms;
// Long enough that a reset due after kResetDelay has surely run.
constexpr auto kSettle = 400ms;
// Upper bound for a wait that is expected to succeed. It is far above the reset delay, so a slow
// machine does not turn a late reset into a failure.
constexpr auto kWait = std::chrono::milliseconds(5000);

// These payloads are compared as whole strings, so key order and the absence of spaces matter:
// message comes before state, and message is null in every state but error.
const std::string kStarting = R"({"message":null,"state":"starting"})";
const std::string kRecording = R"({"message":null,"state":"recording"})";
const std::string kIdle = R"({"message":null,"state":"idle"})";
const std::string kStopping = R"({"message":null,"state":"stopping"})";
const std::string kProcessing = R"({"message":null,"state":"processing"})";
std::string error_payload(const std::string& message) {
    return R"({"message":")" + message + R"(","state":"error"})";
}

// The order is part of the expectation. These three requests are why the panel test waits for
// four: three to show and one to hide.
const std::vector<std::string> kShowPanel = {"window set_always_on_top main true",
                                             "window show main", "window focus main"};
const std::string kHidePanel = "window hide main";

// Each test gets its own runtime, headless app and state. The test thread drives the session only
// through helpers that block until their coroutine is done, so consecutive helper calls are
// strictly ordered; only the delayed reset runs on by itself, and tests must wait or sleep for it.
class SessionFailure : public ::testing::Test {
  protected:
    SessionFailure() {
        state = orvane::testing::make_app_state();
        // Both names refer to the same lock and session. recording_service is handed the lock and
        // shortcut_service the whole state, yet a failure through either one is visible through
        // the other.
        session = state->recording_state;
        state->dictation->timing.error_reset = kResetDelay;
    }

    // Runs one coroutine lambda on the runtime and waits for it.
    template <class F>
    void run(F&& coroutine) {
        // get() blocks the test thread until the coroutine finishes and rethrows what it threw.
        // That wait is also what lets callers capture locals by reference. It must not be called
        // from a coroutine on this runtime, which would block one of its own threads.
        asio::co_spawn(runtime.executor(), std::forward<F>(coroutine), asio::use_future).get();
    }

    // A change as its owner makes it: under the session lock, announced while held.
    template <class Change>
    void change(Change change_session, bool announce = true) {
        run([this, change_session, announce]() -> asio::awaitable<void> {
            // The guard lives to the end of the lambda, past the emit. Releasing it earlier would
            // let another task change the session and announce first, so events could leave in a
            // different order than the changes.
            auto locked = co_await session->lock();
            change_session(*locked);
            if (announce) events::emit_recording_state_changed(*app, locked->state);
        });
    }
    // Pass false to start a dictation silently; the expected event list then has no starting
    // entry.
    void begin_dictation(bool announce = true) {
        change([](RecordingSession& s) { s.begin_starting(); }, announce);
    }
    void mark_recording() {
        change([](RecordingSession& s) { s.mark_recording(); });
    }

    // Takes the copy under the lock, so the fields belong together even while a reset is running.
    // The dictation in the copy still refers to the same object, which is why it can be compared
    // by identity or passed back to the service.
    RecordingSession snapshot() {
        RecordingSession copy;
        run([&]() -> asio::awaitable<void> {
            auto locked = co_await session->lock();
            copy = *locked;
        });
        return copy;
    }

    // Returns once the error has been dealt with, without waiting for the reset. A test can
    // therefore look at the error first and wait for the idle event afterwards.
    void fail_recording(std::string message) {
        run([this, message]() -> asio::awaitable<void> {
            co_await recording_service::fail_session(app, session, message);
        });
    }
    void fail_shortcut(std::string message, bool show_panel) {
        run([this, message, show_panel]() -> asio::awaitable<void> {
            co_await shortcut_service::fail_session(app, *state, message, show_panel);
        });
    }

    // Only the payloads of this one event, in the order they were emitted. Use timeline() when the
    // order relative to window requests matters.
    std::vector<std::string> states() const { return app->events_named("recording-state-changed"); }

    orvane::core::runtime::Runtime runtime{4};
    std::shared_ptr<HeadlessApp> app = std::make_shared<HeadlessApp>();
    std::shared_ptr<AppState> state;
    SessionLockPtr session;
};

TEST_F(SessionFailure, RecordingFailureIsAnnouncedThenResetAndThePanelHidden) {
    begin_dictation();
    mark_recording();
    fail_recording("录音线程已意外退出");
    // The error is out at once; the reset comes only after the delay.
    EXPECT_EQ(states(), (std::vector<std::string>{kStarting, kRecording,
                                                  error_payload("录音线程已意外退出")}));

    // The hide request is the last step of the reset, so once it has been recorded the idle event
    // before it is in the timeline too and the full comparison cannot run early.
    ASSERT_TRUE(app->wait_for_window_requests(1, kWait));
    EXPECT_EQ(app->timeline(),
              (std::vector<std::string>{
                  "emit recording-state-changed " + kStarting,
                  "emit recording-state-changed " + kRecording,
                  "emit recording-state-changed " + error_payload("录音线程已意外退出"),
                  "emit recording-state-changed " + kIdle,
                  kHidePanel,
              }));
    EXPECT_EQ(snapshot().state, RecordingState::idle());
}

TEST_F(SessionFailure, CommandStartThatFailsAnnouncesOnlyErrorAndIdle) {
    // The start_recording command moves to Starting without an event.
    begin_dictation(/*announce=*/false);
    fail_recording("录音连接不可用，无法开始会话");
    // Two events because the start was silent: the error and the idle. Waiting for three would
    // time out.
    ASSERT_TRUE(app->wait_for_events_named("recording-state-changed", 2, kWait));
    ASSERT_TRUE(app->wait_for_window_requests(1, kWait));
    EXPECT_EQ(states(),
              (std::vector<std::string>{error_payload("录音连接不可用，无法开始会话"), kIdle}));
}

TEST_F(SessionFailure, RecordingFailOutsideStartingAndRecordingSchedulesNothing) {
    for (const auto& before : {RecordingState::idle(), RecordingState::stopping(),
                               RecordingState::processing(), RecordingState::completed()}) {
        // Sets the state directly and silently, so the timeline stays empty unless the failure
        // itself adds something.
        change([before](RecordingSession& s) { s.state = before; }, /*announce=*/false);
        fail_recording("late");
    }
    // One sleep covers all four failures: a reset wrongly scheduled by any of them would be due 40
    // ms after its call, well inside the 400 ms.
    std::this_thread::sleep_for(kSettle);
    EXPECT_TRUE(app->timeline().empty());
    // Completed is the last state in the list, so finding it here shows that neither the failure
    // nor a reset replaced it.
    EXPECT_EQ(snapshot().state, RecordingState::completed());
}

TEST_F(SessionFailure, SecondFailureKeepsTheFirstMessageAndAddsNoReset) {
    begin_dictation();
    fail_recording("first");
    fail_recording("second");
    ASSERT_TRUE(app->wait_for_window_requests(1, kWait));
    // The wait above ends at the first hide. A second reset would come slightly later, so the
    // counts below mean something only after this pause.
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(states(), (std::vector<std::string>{kStarting, error_payload("first"), kIdle}));
    EXPECT_EQ(app->window_requests().size(), 1u);
}

TEST_F(SessionFailure, ShortcutFailureShowsThePanelAfterTheError) {
    begin_dictation();
    fail_shortcut("请先登录", /*show_panel=*/true);
    // Waiting for only three requests would return as soon as the panel is shown, before the idle
    // event and the hide that the comparison expects.
    ASSERT_TRUE(app->wait_for_window_requests(4, kWait));
    std::vector<std::string> expected = {
        "emit recording-state-changed " + kStarting,
        "emit recording-state-changed " + error_payload("请先登录")};
    // The finished list has seven entries: starting, error, three panel requests, idle and hide.
    // The panel must come after the error event and before the reset.
    expected.insert(expected.end(), kShowPanel.begin(), kShowPanel.end());
    expected.push_back("emit recording-state-changed " + kIdle);
    expected.push_back(kHidePanel);
    EXPECT_EQ(app->timeline(), expected);
}

TEST_F(SessionFailure, ShortcutFailureWithoutPanel) {
    begin_dictation();
    fail_shortcut("connect failed", /*show_panel=*/false);
    ASSERT_TRUE(app->wait_for_window_requests(1, kWait));
    EXPECT_EQ(states(),
              (std::vector<std::string>{kStarting, error_payload("connect failed"), kIdle}));
    EXPECT_EQ(app->window_requests(), (std::vector<WindowRequest>{{"hide", "main", ""}}));
}

TEST_F(SessionFailure, ShortcutFailureSchedulesAResetEvenWhenNothingChanged) {
    // A start failure left the error in place without a reset of its own.
    begin_dictation();
    // Sets the error on the session itself, bypassing both services, so no reset is pending when
    // the failures below arrive.
    change([](RecordingSession& s) { s.fail("failed_to_start_recording"); });

    // recording_service: no change, so no reset: the error stays.
    fail_recording("other");
    // Long enough for a reset to have cleared the error if recording_service had scheduled one
    // despite changing nothing.
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(snapshot().state, RecordingState::error("failed_to_start_recording"));

    // shortcut_service: no change, no event, but the reset still follows and closes it.
    fail_shortcut("other", /*show_panel=*/false);
    ASSERT_TRUE(app->wait_for_window_requests(1, kWait));
    // "other" appears nowhere: the first error keeps its message, and the only event the shortcut
    // failure leads to is the idle of its reset.
    EXPECT_EQ(states(), (std::vector<std::string>{
                            kStarting, error_payload("failed_to_start_recording"), kIdle}));
}

TEST_F(SessionFailure, ResetThatWakesOutsideAnErrorDoesNothing) {
    begin_dictation();
    // Moves on to Processing, where a failure no longer takes. The shortcut call still schedules
    // its reset, which then wakes to a state that is not an error.
    change([](RecordingSession& s) { s.state = RecordingState::processing(); });
    fail_shortcut("late", /*show_panel=*/false);
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(states(), (std::vector<std::string>{kStarting, kProcessing}));
    EXPECT_TRUE(app->window_requests().empty());

    for (const auto& found :
         {RecordingState::idle(), RecordingState::completed(), RecordingState::recording()}) {
        change([found](RecordingSession& s) { s.state = found; }, /*announce=*/false);
        // Passing the current dictation matters: with a stale one the reset could be turned down
        // for that reason, and the check on the state would go untested.
        const auto dictation = snapshot().dictation;
        // Awaiting the reset directly with a zero delay means it has finished when run() returns,
        // so the state can be checked without a sleep.
        run([this, dictation]() -> asio::awaitable<void> {
            co_await recording_service::reset_error_later(app, session, dictation, 0ms);
        });
        EXPECT_EQ(snapshot().state, found);
    }
    // Still the starting and processing events from above; the three direct resets added none.
    EXPECT_EQ(states().size(), 2u);
    EXPECT_TRUE(app->window_requests().empty());
}

TEST_F(SessionFailure, DirectStartFailureKeepsItsErrorUntilTheNextStart) {
    begin_dictation();
    change([](RecordingSession& s) { s.fail("failed_to_start_recording"); });
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(states(),
              (std::vector<std::string>{kStarting, error_payload("failed_to_start_recording")}));
    EXPECT_TRUE(app->window_requests().empty());
    // The next start clears it.
    begin_dictation();
    EXPECT_EQ(states().back(), kStarting);
}

TEST_F(SessionFailure, ALeftoverResetNeverClosesTheNextDictation) {
    // Dictation A fails: its reset is due after one delay.
    state->dictation->timing.error_reset = 300ms;
    begin_dictation();
    fail_recording("A failed");
    // B starts at once and fails in its turn; B's reset is due later.
    begin_dictation();
    // Changed only after A's failure has returned, so that A's reset is due at about 300 ms and
    // B's at about 900 ms.
    state->dictation->timing.error_reset = 900ms;
    fail_recording("B failed");

    // When A's reset wakes it finds B's error and leaves it alone.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(snapshot().state, RecordingState::error("B failed"));
    EXPECT_TRUE(app->window_requests().empty());

    // B's own reset closes it.
    ASSERT_TRUE(app->wait_for_window_requests(1, kWait));
    // A single idle at the end, although two failures each scheduled a reset.
    EXPECT_EQ(states(), (std::vector<std::string>{kStarting, error_payload("A failed"), kStarting,
                                                  error_payload("B failed"), kIdle}));
}

TEST_F(SessionFailure, ALeftoverResetLeavesAStartFailureOfTheNextDictation) {
    state->dictation->timing.error_reset = 200ms;
    begin_dictation();
    fail_shortcut("请先登录", /*show_panel=*/true);
    // A new press right after; its recorder cannot start.
    begin_dictation();
    // This error belongs to the second dictation and has no reset of its own, so if it disappears,
    // the leftover reset of the first one took it.
    change([](RecordingSession& s) { s.fail("failed_to_start_recording"); });
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(snapshot().state, RecordingState::error("failed_to_start_recording"));
    EXPECT_EQ(states().back(), error_payload("failed_to_start_recording"));
    // The three requests are those of kShowPanel; a fourth would be the hide of a reset that went
    // through.
    EXPECT_EQ(app->window_requests().size(), 3u) << "the panel was shown and never hidden";
}

TEST_F(SessionFailure, ConcurrentFailuresAnnounceOneErrorAndOneIdle) {
    for (const bool through_shortcut : {false, true}) {
        SCOPED_TRACE(through_shortcut);
        // Drops what the first pass recorded, so the waits and counts of the second pass start
        // from zero.
        app->clear();
        begin_dictation();
        mark_recording();
        constexpr int kCallers = 16;
        std::vector<std::future<void>> done;
        for (int i = 0; i < kCallers; ++i) {
            const std::string message = "failure " + std::to_string(i);
            done.push_back(asio::co_spawn(
                runtime.executor(),
                [this, message, through_shortcut]() -> asio::awaitable<void> {
                    if (through_shortcut) {
                        co_await shortcut_service::fail_session(app, *state, message, false);
                    } else {
                        co_await recording_service::fail_session(app, session, message);
                    }
                },
                asio::use_future));
        }
        for (auto& f : done) f.get();
        ASSERT_TRUE(app->wait_for_window_requests(1, kWait));
        // In the shortcut pass each of the 16 calls schedules a reset, even those that changed
        // nothing. The pause lets the remaining ones wake, so that an extra idle or hide would
        // show in the counts.
        std::this_thread::sleep_for(kSettle);

        const auto seen = states();
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[0], kStarting);
        EXPECT_EQ(seen[1], kRecording);
        // Which of the 16 callers gets the lock first is not fixed, so only the state is checked
        // and not the message.
        EXPECT_NE(seen[2].find(R"("state":"error")"), std::string::npos);
        EXPECT_EQ(seen[3], kIdle);
        EXPECT_EQ(app->window_requests().size(), 1u);
    }
}

}  // namespace

// A task of dictation A that reports after B began (its watch, its
// forwarder, the service's error for it) fails A only: B goes on recording,
// nothing is announced and no reset follows. B's own failure takes.
TEST_F(SessionFailure, AFailureMeantForAnEarlierDictationLeavesTheNextOneAlone) {
    begin_dictation();
    // Holding on to A's dictation also keeps its object alive, so B's cannot be allocated at the
    // same address and compare equal to it.
    const auto first = snapshot().dictation;
    change([](RecordingSession& s) { s.reset(); });
    begin_dictation();
    mark_recording();
    const auto second = snapshot().dictation;
    // Everything below rests on the two starts giving distinct dictations; if they were equal, the
    // late failure would rightly hit B.
    ASSERT_NE(first, second);

    run([this, first]() -> asio::awaitable<void> {
        // The last argument names the dictation the failure is meant for. B is in Recording, a
        // state in which a failure takes, so only the mismatch can keep it out.
        co_await recording_service::fail_session(app, session, "late", first);
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(snapshot().state, RecordingState::recording());
    EXPECT_EQ(states(), (std::vector<std::string>{kStarting, kIdle, kStarting, kRecording}));

    run([this, second]() -> asio::awaitable<void> {
        co_await recording_service::fail_session(app, session, "B failed", second);
    });
    ASSERT_TRUE(app->wait_for_window_requests(1, kWait));
    EXPECT_EQ(states(), (std::vector<std::string>{kStarting, kIdle, kStarting, kRecording,
                                                  error_payload("B failed"), kIdle}));
}
