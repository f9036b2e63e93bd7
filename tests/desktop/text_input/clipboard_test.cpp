// The clipboard side of a paste: the user's text comes back only after the
// target has fetched ours (a clipboard watcher's fetch does not count), a
// copy made in between is kept, an owner that never answers cannot hold the
// insertion up, and on the way out the user's text goes to the clipboard
// manager.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/text_input_x11.hpp"
#include "support/text_target.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::linux::TextInputTiming;
using orvane::platform::linux::X11TextInput;
using orvane::testing::ClipboardManager;
using orvane::testing::ClipboardOwner;
using orvane::testing::ClipboardWatcher;
using orvane::testing::read_clipboard_text;
using orvane::testing::TextTarget;
using orvane::testing::wait_for_clipboard;

const std::string kDictated = "你好世界 hello world";

TextInputTiming short_fallback() {
    TextInputTiming timing;
    timing.clipboard.restore_fallback = 300ms;
    return timing;
}

TEST(PasteRestore, SlowTargetStillGetsThePastedTextThenThePreviousComesBack) {
    // This target fetches 400 ms after Control+V: a restore on a fixed short
    // timer would hand it the previous text instead.
    TextTarget target({"--paste-delay-ms", "400"});
    ClipboardOwner owner({"--text", "previous"});
    X11TextInput input;
    EXPECT_TRUE(input.insert_text(kDictated));
    EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
    EXPECT_TRUE(wait_for_clipboard("previous"));
}

TEST(PasteRestore, TargetThatNeverFetchesGetsThePreviousTextBackAfterTheFallback) {
    TextTarget target({"--no-paste"});
    ClipboardOwner owner({"--text", "previous"});
    X11TextInput input(short_fallback());
    EXPECT_TRUE(input.insert_text(kDictated));
    EXPECT_TRUE(wait_for_clipboard("previous"));
}

TEST(PasteRestore, CopyMadeBeforeTheRestoreIsKept) {
    TextTarget target({"--no-paste"});
    ClipboardOwner owner({"--text", "previous"});
    X11TextInput input(short_fallback());
    EXPECT_TRUE(input.insert_text(kDictated));
    ClipboardOwner user_copy({"--text", "copied meanwhile"});
    // Past the fallback: the restore would have happened by now.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(read_clipboard_text(), "copied meanwhile");
}

TEST(PasteRestore, BackToBackPastesRestoreTheUsersTextNotTheFirstPaste) {
    TextTarget target;
    ClipboardOwner owner({"--text", "previous"});
    X11TextInput input;
    EXPECT_TRUE(input.insert_text("first paste "));
    EXPECT_TRUE(input.insert_text("second paste"));
    EXPECT_TRUE(target.wait_for_text("first paste second paste")) << "got: " << target.text();
    EXPECT_TRUE(wait_for_clipboard("previous"));
}

TEST(PasteRestore, ClipboardWithoutTextKeepsThePastedText) {
    TextTarget target;
    ClipboardOwner owner({"--image"});
    X11TextInput input(short_fallback());
    EXPECT_TRUE(input.insert_text(kDictated));
    EXPECT_TRUE(target.wait_for_text(kDictated)) << "got: " << target.text();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(read_clipboard_text(), kDictated);
}

TEST(PasteRestore, OwnerThatNeverAnswersCostsAtMostTheReadBound) {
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

TEST(PasteRestore, ClipboardWatcherFetchingFirstDoesNotHandTheTargetTheOldText) {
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
