// What a paste puts back, decided without an X server: whose fetch lets the
// user's text back, when it is due without one, and which text comes back
// into which selection at which time.
#include "platform/linux/clipboard_restore.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orvane::platform::linux::PasteRestore;
using orvane::platform::linux::RestoreStep;
using orvane::platform::linux::Selection;
using Kind = RestoreStep::Kind;
using Clock = PasteRestore::Clock;

const Clock::time_point t0{};
// A target that has not fetched gets 3 s; one that has, its quiet, for at
// most 1 s after its first fetch.
const PasteRestore::Waits kWaits{3s, 1s, 200ms};

TEST(PasteRestore, OnlyTheTargetsFetchAfterTheKeysEndsTheWait) {
    struct Case {
        const char* name;
        bool target_fetched_before_keys;
        std::optional<bool> fetch_by_target;  // a fetch after the keys
        bool due_after_quiet;
    };
    const Case cases[] = {
        {"no fetch", false, std::nullopt, false},
        {"the target's fetch", false, true, true},
        {"a watcher's fetch", false, false, false},
        {"a fetch before the keys", true, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteRestore r("dictated");
        r.took(Selection::Clipboard, "user", true, 100);
        if (c.target_fetched_before_keys) r.fetched(true, t0);
        r.keys_going_out(true);
        if (c.fetch_by_target) r.fetched(*c.fetch_by_target, t0);
        r.keys_done(true, t0, kWaits);
        EXPECT_FALSE(r.due(t0));
        EXPECT_EQ(r.due(t0 + 200ms), c.due_after_quiet);
        EXPECT_EQ(r.waiting_for_fetch(t0 + 200ms), !c.due_after_quiet);
        // A target that has not fetched by the first second may still
        // fetch: a browser on a busy machine does.
        EXPECT_EQ(r.due(t0 + 1s), c.due_after_quiet);
        if (!c.due_after_quiet) EXPECT_FALSE(r.due(t0 + 3s - 1ms));
        // The fallback.
        EXPECT_TRUE(r.due(t0 + 3s));
        EXPECT_FALSE(r.waiting_for_fetch(t0 + 3s));
    }
}

// A browser's paste: TARGETS, the text, a dozen TARGETS, the text again (the
// one it pastes), more TARGETS. The restore waits until it has gone quiet.
TEST(PasteRestore, TheTargetsQuestionsAfterItsFetchKeepTheTextInPlace) {
    struct Ask {
        Clock::duration at;
        bool text;       // a fetch of the text, else another question
        bool by_target;  // else a clipboard watcher's
    };
    struct Case {
        const char* name;
        std::vector<Ask> asks;
        Clock::duration due_at;  // after the keys, which went out at t0
    };
    const Case cases[] = {
        {"one fetch", {{10ms, true, true}}, 210ms},
        {"questions before the fetch do not count",
         {{5ms, false, true}, {10ms, true, true}},
         210ms},
        {"a browser's two fetches",
         {{10ms, false, true},
          {12ms, true, true},
          {40ms, false, true},
          {70ms, false, true},
          {100ms, true, true},
          {130ms, false, true}},
         330ms},
        {"a watcher's questions do not hold it", {{10ms, true, true}, {150ms, true, false}}, 210ms},
        {"questions go on and on: 1 s after the first fetch",
         {{100ms, true, true},
          {250ms, false, true},
          {400ms, false, true},
          {550ms, false, true},
          {700ms, false, true},
          {850ms, false, true},
          {1000ms, false, true}},
         1100ms},
        {"a first fetch 2.5 s late (a browser on a busy machine) still gets the text",
         {{2400ms, false, true}, {2500ms, true, true}, {2600ms, false, true}},
         2800ms},
        {"a late first fetch: its questions hold the text 1 s at most",
         {{2500ms, true, true},
          {2650ms, false, true},
          {2800ms, false, true},
          {2950ms, false, true},
          {3100ms, false, true},
          {3250ms, false, true},
          {3400ms, false, true}},
         3500ms},
        {"a fetch just before the fallback still gets its quiet", {{2950ms, true, true}}, 3150ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteRestore r("dictated");
        r.took(Selection::Clipboard, "user", true, 100);
        r.keys_going_out(true);
        r.keys_done(true, t0, kWaits);
        for (const Ask& a : c.asks) {
            EXPECT_FALSE(r.due(t0 + a.at)) << "at " << a.at.count();
            if (a.text) {
                r.fetched(a.by_target, t0 + a.at);
            } else {
                r.asked(a.by_target, t0 + a.at);
            }
        }
        EXPECT_EQ(r.deadline(), t0 + c.due_at);
        EXPECT_FALSE(r.due(t0 + c.due_at - 1ms));
        EXPECT_TRUE(r.due(t0 + c.due_at));
    }
}

TEST(PasteRestore, AnyFetchCountsWhenTheTargetIsUnknownAndNoKeysMeansAtOnce) {
    PasteRestore unknown("dictated");
    unknown.took(Selection::Clipboard, "user", true, 100);
    unknown.keys_going_out(false);
    unknown.fetched(false, t0);
    unknown.keys_done(true, t0, kWaits);
    EXPECT_TRUE(unknown.due(t0 + 200ms));

    PasteRestore no_keys("dictated");
    no_keys.took(Selection::Clipboard, "user", true, 100);
    no_keys.keys_going_out(true);
    EXPECT_FALSE(no_keys.due(t0));  // not armed before the keys are done
    no_keys.keys_done(false, t0, kWaits);
    EXPECT_TRUE(no_keys.due(t0));
}

// One selection's story, and the step it ends in.
struct SelectionCase {
    const char* name;
    Selection selection;
    std::optional<std::string> saved;
    bool had_owner;
    std::optional<unsigned long> lost_at;  // a SelectionClear at that time
    RestoreStep step;
    // When the step is Compare: what the owner hands over, and the step then.
    std::optional<std::string> owner_text = std::nullopt;
    unsigned long owner_time = 0;
    RestoreStep after = {};
};

TEST(PasteRestore, WhichTextComesBackWhereAndAtWhichTime) {
    const SelectionCase cases[] = {
        {"still ours: the user's text at our time",
         Selection::Clipboard,
         "user",
         true,
         std::nullopt,
         {Kind::Reclaim, 100}},
        {"held no text: the pasted text stays",
         Selection::Clipboard,
         std::nullopt,
         true,
         std::nullopt,
         {}},
        {"had no owner: the clipboard keeps the pasted text",
         Selection::Clipboard,
         std::nullopt,
         false,
         std::nullopt,
         {}},
        {"no highlight before: none after",
         Selection::Primary,
         std::nullopt,
         false,
         std::nullopt,
         {Kind::Release, 100}},
        {"a highlight: back at our time",
         Selection::Primary,
         "highlight",
         true,
         std::nullopt,
         {Kind::Reclaim, 100}},
        {"a manager holds our text and tells its time",
         Selection::Clipboard,
         "user",
         true,
         130,
         {Kind::Compare, 0},
         "dictated",
         131,
         {Kind::Take, 131}},
        {"a manager holds our text without a TIMESTAMP: the clear's time",
         Selection::Clipboard,
         "user",
         true,
         130,
         {Kind::Compare, 0},
         "dictated",
         0,
         {Kind::Take, 130}},
        {"no time known at all: left alone",
         Selection::Clipboard,
         "user",
         true,
         0,
         {Kind::Compare, 0},
         "dictated",
         0,
         {}},
        {"the user copied: left alone",
         Selection::Clipboard,
         "user",
         true,
         130,
         {Kind::Compare, 0},
         "copied meanwhile",
         140,
         {}},
        {"the owner did not answer: left alone",
         Selection::Clipboard,
         "user",
         true,
         130,
         {Kind::Compare, 0},
         std::nullopt,
         140,
         {}},
        {"lost with nothing saved: left alone", Selection::Clipboard, std::nullopt, true, 130, {}},
        {"a highlight taken over with our text",
         Selection::Primary,
         "highlight",
         true,
         150,
         {Kind::Compare, 0},
         "dictated",
         0,
         {Kind::Take, 150}},
    };
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.name);
        PasteRestore r("dictated");
        r.took(c.selection, c.saved, c.had_owner, 100);
        if (c.lost_at) r.lost(c.selection, *c.lost_at);
        EXPECT_EQ(r.step(c.selection), c.step);
        EXPECT_EQ(r.after_compare(c.selection, c.owner_text, c.owner_time), c.after);
        // The selection the paste did not take is never touched.
        const Selection other =
            c.selection == Selection::Clipboard ? Selection::Primary : Selection::Clipboard;
        EXPECT_EQ(r.step(other), RestoreStep{});
        EXPECT_EQ(r.anything_to_restore(), c.step != RestoreStep{});
    }
}

TEST(PasteRestore, OnlyTheFirstSelectionClearCountsAndOnlyForATakenSelection) {
    PasteRestore r("dictated");
    r.took(Selection::Clipboard, "user", true, 100);
    r.lost(Selection::Clipboard, 130);
    // The manager's own copy taken over later again: the first take-over's
    // time is the one that is sure to be no later than the owner's.
    r.lost(Selection::Clipboard, 170);
    r.lost(Selection::Primary, 140);
    EXPECT_EQ(r.after_compare(Selection::Clipboard, "dictated", 0), (RestoreStep{Kind::Take, 130}));
    EXPECT_EQ(r.step(Selection::Primary), RestoreStep{});
}

}  // namespace
