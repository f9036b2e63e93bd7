// A target that reads its key events late still gets every character: the
// keycodes typing borrows keep their keysyms until the target can no longer
// be reading them, and a paste's borrowed `v` too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/linux/text_input_x11.hpp"
#include "support/keyboard_layout.hpp"
#include "support/text_target.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::linux::X11TextInput;
using orvane::testing::ClipboardOwner;
using orvane::testing::set_layout;
using orvane::testing::TextTarget;
using orvane::testing::wait_for_clipboard;

TEST(BusyTarget, SlowOnEveryKeyEventGetsEveryCharacter) {
    // 300 ms on each press and each release: the last key of five is read
    // about three seconds after it was sent.
    TextTarget target({"--key-delay-ms", "300"});
    X11TextInput input;
    EXPECT_TRUE(input.insert_text("ok.hi"));
    EXPECT_TRUE(target.wait_for_text("ok.hi", 10s)) << "got: " << target.text();
    // And the next text, on keycodes it may share with this one.
    target.clear();
    EXPECT_TRUE(input.insert_text("hi ok"));
    EXPECT_TRUE(target.wait_for_text("hi ok", 10s)) << "got: " << target.text();
}

TEST(BusyTarget, BlockedWhenTheKeysArriveGetsTypedAndPastedText) {
    X11TextInput input;
    // Under a layout without `v`, Control+V goes out on a borrowed keycode.
    for (const char* layout : {"us", "ru"}) {
        SCOPED_TRACE(layout);
        set_layout(layout);
        TextTarget target;
        target.busy(300ms);
        EXPECT_TRUE(input.insert_text("ok.hi"));
        EXPECT_TRUE(target.wait_for_text("ok.hi", 5s)) << "got: " << target.text();

        target.clear();
        ClipboardOwner owner({"--text", "the user's clip"});
        const std::string pasted = "你好世界 hello world";
        target.busy(300ms);
        EXPECT_TRUE(input.insert_text(pasted));
        EXPECT_TRUE(target.wait_for_text(pasted, 5s)) << "got: " << target.text();
        EXPECT_TRUE(wait_for_clipboard("the user's clip"));
    }
    set_layout("us");
}

}  // namespace
