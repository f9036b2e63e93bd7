// The session record's operations: what each one sets and clears, and the
// whole-second duration freeze.
#include "application/services/recording_session.hpp"

#include <gtest/gtest.h>

namespace {

using orvane::application::services::RecordingSession;
using orvane::application::services::RecordingState;
using Kind = RecordingState::Kind;
using namespace std::chrono_literals;

// Checks how the recording session moves between states and which fields go along with each move.
// session_in fills the start time, the duration and the queued stop for whatever state is asked
// for, even where they would not normally occur, so a field that is cleared, or wrongly left
// alone, shows up. The duration tests pass their own clock values instead of sleeping, which makes
// rounding and the clock's limits exact. The last test sorts the states into busy and startable.
RecordingSession session_in(RecordingState state) {
    RecordingSession s;
    s.state = std::move(state);
    s.started_at = RecordingSession::Clock::now();
    s.duration_seconds = 7;
    s.stop_after_start = true;
    return s;
}

TEST(RecordingSession, StartsIdleWithNothingSet) {
    const RecordingSession s;
    EXPECT_EQ(s.state, RecordingState::idle());
    EXPECT_FALSE(s.started_at);
    EXPECT_FALSE(s.duration_seconds);
    EXPECT_FALSE(s.stop_after_start);
    // A session made on its own already has timing to read; in a built AppState the pointer refers
    // to the shared dictation timing instead.
    EXPECT_EQ(s.timing->error_reset, 1500ms);
}

TEST(RecordingSession, FailChangesOnlyStartingAndRecording) {
    // fail acts only while a recording is starting or running. In the other states a late failure
    // is ignored, so it cannot overwrite an earlier error or disturb a stop in progress.
    const std::vector<std::pair<RecordingState, bool>> cases = {
        {RecordingState::idle(), false},         {RecordingState::starting(), true},
        {RecordingState::recording(), true},     {RecordingState::stopping(), false},
        {RecordingState::processing(), false},   {RecordingState::completed(), false},
        {RecordingState::error("first"), false},
    };
    for (const auto& [before, changes] : cases) {
        SCOPED_TRACE(static_cast<int>(before.kind));
        RecordingSession s = session_in(before);
        // The return value tells the caller whether this call made the change.
        EXPECT_EQ(s.fail("boom"), changes);
        if (changes) {
            EXPECT_EQ(s.state, RecordingState::error("boom"));
            EXPECT_FALSE(s.started_at);
            EXPECT_FALSE(s.duration_seconds);
            EXPECT_FALSE(s.stop_after_start);
        } else {
            // Nothing at all changes; a second error never replaces the first.
            EXPECT_EQ(s.state, before);
            EXPECT_TRUE(s.started_at);
            EXPECT_EQ(s.duration_seconds, 7u);
            EXPECT_TRUE(s.stop_after_start);
        }
    }
}

TEST(RecordingSession, BeginStartingClearsEverythingAndOpensANewDictation) {
    RecordingSession s = session_in(RecordingState::error("old"));
    // Holding the old dictation keeps it alive, so its id can still be read and the new one cannot
    // reuse its address, which would upset the comparison below.
    const auto before = s.dictation;
    s.begin_starting();
    EXPECT_EQ(s.state, RecordingState::starting());
    EXPECT_FALSE(s.started_at);
    EXPECT_FALSE(s.duration_seconds);
    EXPECT_FALSE(s.stop_after_start);
    ASSERT_TRUE(s.dictation);
    EXPECT_NE(s.dictation, before);
    // Ids go up by one, so the new dictation can be told from the old by number as well as by
    // pointer.
    EXPECT_EQ(s.dictation->id(), before->id() + 1);
    EXPECT_EQ(s.dictation->transcript(), "");
    EXPECT_FALSE(s.dictation->duration());
}

TEST(RecordingSession, MarkRecordingReturnsTheQueuedStopFromAnyState) {
    for (const bool queued : {false, true}) {
        RecordingSession s = session_in(RecordingState::error("x"));
        s.stop_after_start = queued;
        const auto dictation = s.dictation;
        // The time is passed in, not read inside the call, so started_at can be compared exactly.
        const auto now = RecordingSession::Clock::now();
        // Returns the queued stop and clears it in the same step, so the request is handed over
        // once: queued true gives true, and the flag is false afterwards.
        EXPECT_EQ(s.mark_recording(now), queued);
        EXPECT_EQ(s.state, RecordingState::recording());
        EXPECT_EQ(s.started_at, now);
        EXPECT_FALSE(s.duration_seconds);
        EXPECT_FALSE(s.stop_after_start);
        EXPECT_EQ(s.dictation, dictation);  // still the same dictation
    }
}

TEST(RecordingSession, ResetReturnsToIdle) {
    RecordingSession s = session_in(RecordingState::processing());
    const auto dictation = s.dictation;
    s.reset();
    EXPECT_EQ(s.state, RecordingState::idle());
    EXPECT_FALSE(s.started_at);
    EXPECT_FALSE(s.duration_seconds);
    EXPECT_FALSE(s.stop_after_start);
    // Unlike begin_starting, reset keeps the current dictation, so code that still holds it refers
    // to the same one as the session.
    EXPECT_EQ(s.dictation, dictation);
}

TEST(RecordingSession, FreezeDurationInWholeSecondsAtLeastOne) {
    // Fractions are cut off, not rounded, and the result is then raised to at least 1: 12800ms
    // gives 12, 1999ms gives 1, and 400ms would give 0 and so becomes 1.
    const struct {
        std::chrono::nanoseconds elapsed;
        std::uint64_t seconds;
    } cases[] = {
        {0ns, 1},
        {400ms, 1},
        {999'999'999ns, 1},
        {1s, 1},
        {1999ms, 1},
        {12800ms, 12},
        {61900ms, 61},
        // A later clock read that lies before the start counts as no time at all.
        {-5s, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed.count());
        RecordingSession s;
        const auto start = RecordingSession::Clock::now();
        s.mark_recording(start);
        // The end time is computed from the start, so a case of 61.9 seconds takes no real time.
        s.freeze_duration(start + c.elapsed);
        EXPECT_EQ(s.duration_seconds, c.seconds);
    }
}

TEST(RecordingSession, FreezeKeepsTheFirstValueAndNeedsAStart) {
    RecordingSession s;
    // Without a start the duration stays unset; the minimum of one second applies only to a
    // recording that began.
    s.freeze_duration();
    EXPECT_FALSE(s.duration_seconds) << "no start time, nothing to freeze";

    const auto start = RecordingSession::Clock::now();
    s.mark_recording(start);
    s.freeze_duration(start + 3s);
    // The second call is ignored: the duration stays at 3 seconds and does not become 90. A new
    // mark_recording clears it, so the next recording can be measured afresh.
    s.freeze_duration(start + 90s);
    EXPECT_EQ(s.duration_seconds, 3u);
}

TEST(RecordingSession, FreezeSaturatesAtTheClockLimits) {
    RecordingSession s;
    // The distance from the lowest to the highest time does not fit in a signed 64-bit count of
    // nanoseconds, so plain subtraction would overflow. The result must stop at the maximum,
    // 9223372036854775807 ns, which is 9223372036 whole seconds.
    s.mark_recording(RecordingSession::Clock::time_point::min());
    s.freeze_duration(RecordingSession::Clock::time_point::max());
    ASSERT_TRUE(s.duration_seconds);
    EXPECT_EQ(*s.duration_seconds,
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000'000));

    RecordingSession back;
    // The same overflow in the other direction: the end lies before the start, so it counts as no
    // time and gives the minimum of 1.
    back.mark_recording(RecordingSession::Clock::time_point::max());
    back.freeze_duration(RecordingSession::Clock::time_point::min());
    EXPECT_EQ(back.duration_seconds, 1u);
}

TEST(RecordingState, BusyAndStartableSets) {
    // The two sets are not opposites. recording is in neither, since it cannot be started again
    // but is not waiting on a step either; no state is in both. A finished or failed session can
    // be started without a reset first.
    const struct {
        RecordingState state;
        bool busy;
        bool startable;
    } cases[] = {
        {RecordingState::idle(), false, true},       {RecordingState::starting(), true, false},
        {RecordingState::recording(), false, false}, {RecordingState::stopping(), true, false},
        {RecordingState::processing(), true, false}, {RecordingState::completed(), false, true},
        {RecordingState::error("e"), false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.is_busy(), c.busy) << static_cast<int>(c.state.kind);
        EXPECT_EQ(c.state.is_startable(), c.startable) << static_cast<int>(c.state.kind);
    }
}

}  // namespace
