// Typed and pasted text arrives exactly as given whatever the lock state of
// the keyboard: Caps Lock, Shift Lock, Num Lock, and a second layout group.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/linux/text_input_x11.hpp"
#include "support/text_target.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "support/keyboard_layout.hpp"

namespace {

using namespace std::chrono_literals;
using orvane::platform::linux::X11TextInput;
using orvane::testing::locked_modifiers_now;
using orvane::testing::set_layout;
using orvane::testing::TextTarget;

struct LockState {
    const char* name;
    const char* layout;      // setxkbmap arguments
    unsigned int locked;     // modifiers locked on, as the lock keys leave them
    unsigned int group = 0;  // layout group locked
};

void lock(const LockState& state) { set_layout(state.layout, {state.group, state.locked}); }

TEST(LockedKeyboard, TypedAndPastedTextArrivesAsGiven) {
    const LockState states[] = {
        {"Caps Lock", "us", LockMask},
        // Caps Lock set to lock Shift: the locked modifier is Shift itself.
        {"Shift Lock", "us -option caps:shiftlock", ShiftMask},
        {"Num Lock", "us", Mod2Mask},
        {"Caps Lock and Num Lock", "us", LockMask | Mod2Mask},
        // A second group: typing never depended on the group in use.
        {"second group", "us,ru", 0, 1},
        {"second group with Caps Lock", "us,de", LockMask, 1},
    };
    // Under 6 bytes typed (letters, punctuation, digits, an accented
    // letter); 6 bytes and more pasted.
    const std::string texts[] = {"ok.", "Ok5?", "éa", "ok, this is pasted"};
    X11TextInput input;
    for (const LockState& state : states) {
        SCOPED_TRACE(state.name);
        ASSERT_NO_FATAL_FAILURE(lock(state));
        TextTarget target;
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            target.clear();
            EXPECT_TRUE(input.insert_text(text));
            EXPECT_TRUE(target.wait_for_text(text)) << "got: " << target.text();
            // The locks are as the user left them.
            EXPECT_EQ(locked_modifiers_now(), state.locked);
        }
    }
    lock({"none", "us -option", 0});
}

}  // namespace
