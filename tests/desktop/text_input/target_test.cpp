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

TEST(Typing, BorrowedKeycodesAreGivenBack) {
    const int before = empty_keycodes();
    TextTarget target;
    X11TextInput input;
    EXPECT_TRUE(input.insert_text("aé"));
    // Typed again at once: each next text waits until the keycodes lent to
    // the one before are back.
    EXPECT_TRUE(input.insert_text("你"));
    EXPECT_TRUE(input.insert_text("👍"));
    EXPECT_TRUE(target.wait_for_text("aé你👍")) << "got: " << target.text();
    // Given back a moment later, without waiting for the inserter to go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (empty_keycodes() != before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(empty_keycodes(), before);
}

}  // namespace
