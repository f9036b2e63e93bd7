// The remembered target window, and the keymap left as it was found.
#include <gtest/gtest.h>

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/linux/text_input_x11.hpp"
#include "support/text_target.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::linux::TextInputTiming;
using orvane::platform::linux::X11TextInput;
using orvane::testing::TextTarget;

// The keycodes without any keysym, the ones typing borrows.
int empty_keycodes() {
    Display* d = XOpenDisplay(nullptr);
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
    int empty = 0;
    for (int k = 0; k <= max - min; ++k) {
        bool none = true;
        for (int l = 0; l < per; ++l) none = none && map[k * per + l] == NoSymbol;
        empty += none;
    }
    XFree(map);
    XCloseDisplay(d);
    return empty;
}

TEST(RememberTarget, RecordsTheFocusedWindowOfAnotherProcess) {
    X11TextInput input;
    EXPECT_EQ(input.remembered_target(), 0u);
    TextTarget target;
    input.remember_target();
    EXPECT_EQ(input.remembered_target(), target.window());
}

TEST(Typing, BorrowedKeycodesAreKeptWhileTypingGoesOnThenGivenBack) {
    const int before = empty_keycodes();
    TextTarget target;
    TextInputTiming timing;
    timing.keyboard.keep_borrowed = 3s;
    X11TextInput input(timing);
    EXPECT_TRUE(input.insert_text("aé"));
    EXPECT_TRUE(input.insert_text("你"));
    EXPECT_TRUE(input.insert_text("👍a"));
    EXPECT_TRUE(target.wait_for_text("aé你👍a")) << "got: " << target.text();
    // Still mapped once the target has read them all (the old 50 ms were
    // long gone by now): four keysyms, "a" typed again on its keycode.
    EXPECT_EQ(empty_keycodes(), before - 4);
    // Given back once typing has stopped, without waiting for the inserter to go.
    const auto deadline = std::chrono::steady_clock::now() + 8s;
    while (empty_keycodes() != before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(empty_keycodes(), before);
}

TEST(Typing, BorrowedKeycodesGoBackOnTheWayOut) {
    const int before = empty_keycodes();
    TextTarget target;
    X11TextInput input;  // would keep them five seconds
    EXPECT_TRUE(input.insert_text("ok."));
    EXPECT_TRUE(target.wait_for_text("ok.")) << "got: " << target.text();
    EXPECT_LT(empty_keycodes(), before);
    input.prepare_exit();
    EXPECT_EQ(empty_keycodes(), before);
    // Still usable: the next text borrows afresh.
    target.clear();
    EXPECT_TRUE(input.insert_text("hi"));
    EXPECT_TRUE(target.wait_for_text("hi")) << "got: " << target.text();
}

}  // namespace
