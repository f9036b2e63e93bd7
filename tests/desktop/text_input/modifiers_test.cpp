// A modifier the user still holds as the text comes (Control of the
// shortcut, say) turns no typed character into a shortcut, and none is left
// down afterwards. The shortcut held again (its grab takes every key) holds
// the text back until the keys are up, or, past the bound, for good.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/linux/global_shortcut_x11.hpp"
#include "platform/linux/text_input_x11.hpp"
#include "support/text_target.hpp"

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "support/xtest_keyboard.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orvane::platform::linux::TextInputTiming;
using orvane::platform::linux::X11TextInput;
using orvane::testing::ClipboardOwner;
using orvane::testing::TextTarget;

// The modifier keys down in the core state now.
int modifiers_down(Display* d) {
    char keys[32] = {};
    XQueryKeymap(d, keys);
    XModifierKeymap* map = XGetModifierMapping(d);
    int down = 0;
    for (int i = 0; i < 8 * map->max_keypermod; ++i) {
        const KeyCode k = map->modifiermap[i];
        if (k && ((keys[k / 8] >> (k % 8)) & 1)) ++down;
    }
    XFreeModifiermap(map);
    return down;
}

TEST(HeldModifiers, ControlHeldThroughTheTextTriggersNoShortcut) {
    const std::string texts[] = {"ok", "qw", "你好世界 hello world"};
    TextInputTiming timing;
    timing.keyboard.keys_up_wait = 300ms;
    X11TextInput input(timing);
    orvane::testing::XTestKeyboard user;
    ClipboardOwner owner({"--text", "the user's clip"});
    TextTarget target;
    for (const KeySym modifier : {XK_Control_L, XK_Alt_L, XK_Shift_L}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(text);
            target.clear();
            user.key(modifier, true);
            const auto start = Clock::now();
            EXPECT_TRUE(input.insert_text(text));
            // It waited for the key to come up before it let it go.
            EXPECT_GE(Clock::now() - start, 300ms);
            EXPECT_TRUE(target.wait_for_text(text)) << "got: " << target.text();
            EXPECT_TRUE(target.chords().empty()) << "shortcut: " << target.chords().front();
            // Nothing the inserter did is still down, nor after the user lets go.
            EXPECT_EQ(modifiers_down(user.display), 0);
            user.key(modifier, false);
            EXPECT_EQ(modifiers_down(user.display), 0);
        }
    }
}

TEST(HeldModifiers, ControlLetGoWithinTheWaitIsWaitedFor) {
    TextInputTiming timing;
    timing.keyboard.keys_up_wait = 3s;
    X11TextInput input(timing);
    orvane::testing::XTestKeyboard user;
    TextTarget target;
    user.key(XK_Control_L, true);
    std::thread release([&] {
        std::this_thread::sleep_for(200ms);
        orvane::testing::XTestKeyboard finger;
        finger.key(XK_Control_L, false);
    });
    const auto start = Clock::now();
    EXPECT_TRUE(input.insert_text("ok"));
    const auto took = Clock::now() - start;
    release.join();
    // Waited for the finger, not for the bound.
    EXPECT_GE(took, 150ms);
    EXPECT_LT(took, 2500ms);
    EXPECT_TRUE(target.wait_for_text("ok")) << "got: " << target.text();
    EXPECT_TRUE(target.chords().empty());
    EXPECT_EQ(modifiers_down(user.display), 0);
}

// What the target holds after `settle` more to report anything.
std::string text_after(TextTarget& target, std::chrono::milliseconds settle) {
    target.wait_for_text("\x01(never)", settle);
    return target.text();
}

bool control_down(Display* d) {
    char keys[32] = {};
    XQueryKeymap(d, keys);
    const KeyCode k = XKeysymToKeycode(d, XK_Control_L);
    return (keys[k / 8] >> (k % 8)) & 1;
}

TEST(HeldShortcut, TheTextWaitsUntilTheGrabbedKeysAreUpAndPastTheBoundStaysOut) {
    // The program's own grab, active while the user holds the shortcut.
    orvane::platform::linux::X11GlobalShortcut shortcut;
    ASSERT_TRUE(
        shortcut.register_shortcut(orvane::platform::parse_shortcut("Control+Space").value()).ok());
    orvane::testing::XTestKeyboard user;
    TextTarget target;
    {
        TextInputTiming timing;
        timing.keyboard.keys_up_wait = 10s;
        X11TextInput input(timing);
        for (const std::string text : {"okwq", "你好世界 hello world"}) {
            SCOPED_TRACE(text);
            target.clear();
            user.press({XK_Control_L, XK_space});
            std::thread finger([] {
                std::this_thread::sleep_for(1500ms);
                orvane::testing::XTestKeyboard{}.release({XK_Control_L, XK_space});
            });
            EXPECT_TRUE(input.insert_text(text));
            finger.join();
            EXPECT_TRUE(target.wait_for_text(text)) << "got: " << target.text();
            EXPECT_TRUE(target.chords().empty()) << "shortcut: " << target.chords().front();
            EXPECT_EQ(modifiers_down(user.display), 0);
        }
    }
    // Held beyond the bound: nothing goes out, not even later, and the
    // user's Control stays as the user holds it.
    TextInputTiming timing;
    timing.keyboard.keys_up_wait = 500ms;
    X11TextInput input(timing);
    target.clear();
    user.press({XK_Control_L, XK_space});
    EXPECT_FALSE(input.insert_text("okwq"));
    EXPECT_FALSE(input.insert_text("你好世界 hello world"));
    EXPECT_TRUE(control_down(user.display));
    user.release({XK_Control_L, XK_space});
    EXPECT_EQ(text_after(target, 500ms), "");
}

}  // namespace
