// Control held by the user's own keyboard as text comes, on a nested X server
// with a keyboard device of its own: the modifier let go for the insertion is
// never pressed again, so no key stays down on the XTest keyboard after the
// user lets go, and the next paste's Control is not dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/text_input_x11.hpp"
#include "support/sync_await.hpp"
#include "support/text_target.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include "support/nested_display.hpp"
#include "support/xtest_keyboard.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::linux::TextInputTiming;
using orvane::platform::linux::X11TextInput;
using orvane::testing::keys_held_by_devices;
using orvane::testing::NestedDisplay;
using orvane::testing::TextTarget;

TEST(NestedKeyboard, ControlHeldBeyondTheWaitThenAPasteLeavesNoKeyDown) {
    // On the outer display: its key events reach the nested server's own keyboard.
    orvane::testing::XTestKeyboard user;
    NestedDisplay nested;
    ASSERT_TRUE(nested.ready()) << "Xephyr did not start";
    {
        TextTarget target;
        nested.focus_on_outer();
        TextInputTiming timing;
        timing.keyboard.keys_up_wait = 300ms;
        X11TextInput input(timing);

        // Held past the wait: let go for the typing, and not pressed again.
        user.key(XK_Control_L, true);
        EXPECT_TRUE(input.insert_text("ok"));
        EXPECT_TRUE(target.wait_for_text("ok")) << "got: " << target.text();
        user.key(XK_Control_L, false);
        EXPECT_TRUE(orvane::testing::eventually(
            [&] { return keys_held_by_devices(nested.display()).empty(); }, 3s))
            << "still down: " << keys_held_by_devices(nested.display()).front();

        EXPECT_TRUE(input.insert_text("hello world 12345"));
        EXPECT_TRUE(target.wait_for_text("okhello world 12345")) << "got: " << target.text();
        EXPECT_TRUE(target.chords().empty()) << "shortcut: " << target.chords().front();
        EXPECT_TRUE(keys_held_by_devices(nested.display()).empty());
    }
}

}  // namespace
