// insert_text answers false when the keys could not be sent, and both paths
// insert the same text without its control characters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/text_input_x11.hpp"
#include "support/text_target.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using orvane::platform::linux::X11TextInput;
using orvane::testing::ClipboardOwner;
using orvane::testing::TextTarget;
using orvane::testing::wait_for_clipboard;

TEST(InsertAnswer, FalseWithoutADisplay) {
    const std::string display = std::getenv("DISPLAY");
    unsetenv("DISPLAY");
    X11TextInput input;
    EXPECT_FALSE(input.insert_text("ok"));
    EXPECT_FALSE(input.insert_text("你好世界 hello world"));
    // Nothing to insert is still no failure.
    EXPECT_TRUE(input.insert_text(""));
    EXPECT_TRUE(input.insert_text("\x1b\x07"));
    setenv("DISPLAY", display.c_str(), 1);
}

// Fills every empty keycode, as another program may have, and empties them
// again at the end. One request each way: every keymap change makes the
// window manager grab its keys anew.
struct FilledKeymap {
    Display* d = XOpenDisplay(nullptr);
    int min = 0, max = 0, per = 0;
    std::vector<KeySym> original;
    int filled = 0;
    FilledKeymap() {
        XDisplayKeycodes(d, &min, &max);
        KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &per);
        original.assign(map, map + (max - min + 1) * per);
        XFree(map);
        std::vector<KeySym> full = original;
        for (int k = 0; k <= max - min; ++k) {
            bool empty = true;
            for (int l = 0; l < per; ++l) empty = empty && full[k * per + l] == NoSymbol;
            if (!empty) continue;
            full[k * per] = XK_VoidSymbol;
            ++filled;
        }
        XChangeKeyboardMapping(d, min, per, full.data(), max - min + 1);
        XSync(d, False);
    }
    ~FilledKeymap() {
        XChangeKeyboardMapping(d, min, per, original.data(), max - min + 1);
        XSync(d, False);
        XCloseDisplay(d);
    }
};

// With no keycode to carry a character, a short text is pasted rather than
// lost; a layout with `v` needs no spare keycode for a paste.
TEST(InsertAnswer, PastedWhenNoSpareKeycodeIsLeft) {
    TextTarget target;
    X11TextInput input;
    FilledKeymap full;
    ASSERT_GT(full.filled, 0);
    EXPECT_TRUE(input.insert_text("ok"));
    EXPECT_TRUE(target.wait_for_text("ok")) << "got: " << target.text();
    EXPECT_TRUE(input.insert_text("你好世界 hello world"));
    EXPECT_TRUE(target.wait_for_text("ok你好世界 hello world")) << "got: " << target.text();
}

TEST(ControlCharacters, BothPathsInsertTheCleanedText) {
    struct Case {
        std::string given;
        std::string inserted;
    };
    const Case cases[] = {
        // Typed: 8 bytes given, 5 left.
        {"o\x1b[2Jk", "o[2Jk"},
        // Pasted: an escape sequence, a bell, a NUL that used to end the text.
        {std::string("ok\x1b]0;x\x07 then\0 more", 19), "ok]0;x then more"},
        // 7 bytes given, 4 left: typed, not pasted.
        {"a\x01\x02"
         "bc\x7f"
         "d",
         "abcd"},
        // C1 controls go too.
        {"x\xc2\x85y z\xc2\x9b"
         "done",
         "xy zdone"},
    };
    TextTarget target;
    X11TextInput input;
    ClipboardOwner owner({"--text", "the user's clip"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inserted);
        target.clear();
        EXPECT_TRUE(input.insert_text(c.given));
        EXPECT_TRUE(target.wait_for_text(c.inserted)) << "got: " << target.text();
        EXPECT_TRUE(wait_for_clipboard("the user's clip"));
    }
    // Nothing but control characters: nothing inserted, and no failure.
    target.clear();
    EXPECT_TRUE(input.insert_text(std::string("\x1b\x07\0\x1b", 4)));
    EXPECT_FALSE(target.wait_for_text("x", 300ms));
    EXPECT_EQ(target.text(), "");
}

}  // namespace
