// The clipboard side of a paste: the user's text comes back only after the
// target has fetched ours (a clipboard watcher's fetch does not count), also
// when a clipboard manager has taken the clipboard over with a copy of ours;
// a copy made in between is kept, an owner that never answers cannot hold the
// insertion up, and on the way out the user's text goes to the clipboard
// manager.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/text_input_x11.hpp"
#include "support/text_target.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::linux::TextInputTiming;
using orvane::platform::linux::X11TextInput;
using orvane::testing::ClipboardKeeper;
using orvane::testing::ClipboardManager;
using orvane::testing::ClipboardOwner;
using orvane::testing::ClipboardWatcher;
using orvane::testing::FileCopy;
using orvane::testing::read_clipboard_text;
using orvane::testing::TextTarget;
using orvane::testing::wait_for_clipboard;

const std::string kDictated = "你好世界 hello world";

TextInputTiming short_fallback() {
    TextInputTiming timing;
    timing.clipboard.restore_fallback = 300ms;
    return timing;
}

TEST(DesktopPasteRestore, SlowTargetStillGetsThePastedTextThenThePreviousComesBack) {
    // These targets fetch 400 ms and 1.5 s after Control+V (a browser on a
    // busy machine can fetch seconds late): a restore on a fixed short timer
    // would hand them the previous text instead.
    X11TextInput input;
    for (const char* delay : {"400", "1500"}) {
        SCOPED_TRACE(delay);
        TextTarget target({"--paste-delay-ms", delay});
        ClipboardOwner owner({"--text", "previous"});
        EXPECT_TRUE(input.insert_text(kDictated));
        EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
        EXPECT_TRUE(wait_for_clipboard("previous"));
    }
}

TEST(DesktopPasteRestore, TargetThatNeverFetchesGetsThePreviousTextBackAfterTheFallback) {
    TextTarget target({"--no-paste"});
    ClipboardOwner owner({"--text", "previous"});
    X11TextInput input(short_fallback());
    EXPECT_TRUE(input.insert_text(kDictated));
    EXPECT_TRUE(wait_for_clipboard("previous"));
}

TEST(DesktopPasteRestore, CopyMadeBeforeTheRestoreIsKept) {
    TextTarget target({"--no-paste"});
    ClipboardOwner owner({"--text", "previous"});
    X11TextInput input(short_fallback());
    EXPECT_TRUE(input.insert_text(kDictated));
    ClipboardOwner user_copy({"--text", "copied meanwhile"});
    // Past the fallback: the restore would have happened by now.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(read_clipboard_text(), "copied meanwhile");
}

TEST(DesktopPasteRestore, BackToBackPastesRestoreTheUsersTextNotTheFirstPaste) {
    TextTarget target;
    ClipboardOwner owner({"--text", "previous"});
    X11TextInput input;
    EXPECT_TRUE(input.insert_text("first paste "));
    EXPECT_TRUE(input.insert_text("second paste"));
    EXPECT_TRUE(target.wait_for_text("first paste second paste")) << "got: " << target.text();
    EXPECT_TRUE(wait_for_clipboard("previous"));
}

TEST(DesktopPasteRestore, ClipboardWithoutTextKeepsThePastedText) {
    TextTarget target;
    ClipboardOwner owner({"--image"});
    X11TextInput input(short_fallback());
    EXPECT_TRUE(input.insert_text(kDictated));
    EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(read_clipboard_text(), kDictated);
}

// A file manager's copy offers no text form, yet answers a request for
// UTF8_STRING with an empty text: that is no text of the user's, so the
// clipboard keeps the dictated text, as after an image.
TEST(DesktopPasteRestore, ClipboardHoldingOnlyFilesKeepsThePastedText) {
    FileCopy files({"file:///tmp/orvane-report.txt", "file:///tmp/orvane-photo.png"});
    ASSERT_EQ(FileCopy::read_uri_list(),
              "file:///tmp/orvane-report.txt\r\nfile:///tmp/orvane-photo.png\r\n");
    TextTarget target;
    X11TextInput input;
    EXPECT_TRUE(input.insert_text(kDictated));
    EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
    // Past the target's quiet time: the restore would have happened by now.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(read_clipboard_text(), kDictated);
}

// The answer decides, not the question: an owner whose text comes typed as
// something other than text has no text to give back; one that knows no
// TARGETS is asked for UTF8_STRING as before and gets its text back.
TEST(DesktopPasteRestore, OwnersWithoutTargetsOrWithAnAnswerThatIsNoText) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string afterwards;
    };
    const Case cases[] = {
        {"no TARGETS", {"--text", "previous", "--refuse-targets"}, "previous"},
        {"no text type", {"--text", "previous", "--answer-type", "text/uri-list"}, kDictated},
    };
    X11TextInput input;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextTarget target;
        ClipboardOwner owner(c.options);
        EXPECT_TRUE(input.insert_text(kDictated));
        EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
        if (c.afterwards != kDictated) {
            EXPECT_TRUE(wait_for_clipboard(c.afterwards));
        } else {
            std::this_thread::sleep_for(1s);
            EXPECT_EQ(read_clipboard_text(), kDictated);
        }
    }
}

TEST(DesktopPasteRestore, OwnerThatNeverAnswersCostsAtMostTheReadBound) {
    TextTarget target;
    ClipboardOwner owner({"--silent"});
    X11TextInput input;  // 200 ms read bound, 50 ms pause
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(input.insert_text(kDictated));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 200ms + 50ms + 250ms);
    EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
    // Nothing could be saved, so the pasted text stays.
    EXPECT_EQ(read_clipboard_text(), kDictated);
}

TEST(DesktopPasteRestore, ClipboardWatcherFetchingFirstDoesNotHandTheTargetTheOldText) {
    // A history tool reads every new text within 20 ms; the target fetches
    // 100 ms after Control+V.
    ClipboardWatcher watcher;
    ClipboardOwner owner({"--text", "previous"});
    X11TextInput input;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        TextTarget target({"--paste-delay-ms", "100"});
        EXPECT_TRUE(input.insert_text(kDictated));
        EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
        EXPECT_TRUE(wait_for_clipboard("previous"));
    }
}

TEST(DesktopPasteRestore, ClipboardManagerThatTakesTheClipboardOverStillGetsTheUsersTextBack) {
    // One manager takes every new text over at once, the other reads it every
    // 20 ms; either may own a copy of ours before the paste keys, or after
    // the target's fetch. Targets fetch 40 to 150 ms after the keys.
    struct Case {
        const char* manager;
        std::vector<std::string> options;
    };
    const Case cases[] = {{"on every change", {}}, {"polling", {"--poll-ms", "20"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manager);
        ClipboardKeeper keeper(c.options);
        ClipboardOwner owner({"--text", "previous"});
        ASSERT_TRUE(keeper.wait_until_took("previous"));
        X11TextInput input;
        for (const char* delay : {"40", "150", "0"}) {
            SCOPED_TRACE(delay);
            TextTarget target({"--paste-delay-ms", delay});
            EXPECT_TRUE(input.insert_text(kDictated));
            EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
            EXPECT_TRUE(wait_for_clipboard("previous"));
        }
    }
}

TEST(DesktopPasteRestore, CopyMadeWhileTheRestoreComparesIsKept) {
    // The manager answers 80 ms late; the user copies while our comparison
    // of its text waits for that answer.
    ClipboardKeeper keeper({"--answer-delay-ms", "80"});
    ClipboardOwner owner({"--text", "previous"});
    ASSERT_TRUE(keeper.wait_until_took("previous"));
    ClipboardOwner user({"--text", "copied meanwhile", "--wait"});
    X11TextInput input;
    {
        // Fetching late, the target fetches from the manager's copy.
        TextTarget target({"--paste-delay-ms", "150"});
        EXPECT_TRUE(input.insert_text(kDictated));
        ASSERT_TRUE(keeper.wait_until_took(kDictated));
        EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
        ASSERT_TRUE(keeper.wait_for_request());  // the target's fetch
        ASSERT_TRUE(keeper.wait_for_request());  // the restore's comparison
        user.copy();
    }
    // The next paste saves what the clipboard holds then: the user's copy,
    // unless the restore took the clipboard over it.
    TextTarget target;
    EXPECT_TRUE(input.insert_text(kDictated));
    EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
    EXPECT_TRUE(wait_for_clipboard("copied meanwhile"));
}

TEST(ExitHandOver, ClipboardManagerKeepsTheUsersTextAfterTheInserterIsGone) {
    ClipboardManager manager;
    {
        TextTarget target;
        ClipboardOwner owner({"--text", "the user's clip"});
        X11TextInput input;
        EXPECT_TRUE(input.insert_text(kDictated));
        EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
        // The user's text is back, served by the inserter now.
        EXPECT_TRUE(wait_for_clipboard("the user's clip"));
        input.prepare_exit();
    }
    EXPECT_TRUE(wait_for_clipboard("the user's clip"));
}

TEST(ExitHandOver, PasteStillInFlightFinishesThenTheUsersTextIsKept) {
    ClipboardManager manager;
    TextTarget target({"--paste-delay-ms", "300"});
    {
        ClipboardOwner owner({"--text", "the user's clip"});
        X11TextInput input;
        EXPECT_TRUE(input.insert_text(kDictated));
        input.prepare_exit();
    }
    EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
    EXPECT_TRUE(wait_for_clipboard("the user's clip"));
}

// The inserter can go while the restore that follows the target's fetch is
// still running on its thread (a quit right after a paste); that last turn
// must finish before anything it uses is gone.
TEST(ExitHandOver, AnInserterGoneRightAfterThePasteArrivedEndsCleanly) {
    TextTarget target;
    ClipboardOwner owner({"--text", "the user's clip"});
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        target.clear();
        X11TextInput input;
        EXPECT_TRUE(input.insert_text(kDictated));
        EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
    }
}

TEST(ExitHandOver, WithoutAClipboardManagerTheWayOutIsNotHeldUp) {
    TextTarget target;
    ClipboardOwner owner({"--text", "the user's clip"});
    X11TextInput input;
    EXPECT_TRUE(input.insert_text(kDictated));
    EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
    EXPECT_TRUE(wait_for_clipboard("the user's clip"));
    const auto start = std::chrono::steady_clock::now();
    input.prepare_exit();
    // Far below the second a manager would get.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

}  // namespace
