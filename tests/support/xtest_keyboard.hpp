#pragma once

// Real key events through XTest, as a keyboard gives them to the focused
// window and to a global grab. Include it after the test framework: Xlib
// defines None and Bool as macros.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <initializer_list>
#include <iterator>
#include <thread>

namespace orvane::testing {

struct XTestKeyboard {
    Display* display = XOpenDisplay(nullptr);

    XTestKeyboard() = default;
    XTestKeyboard(const XTestKeyboard&) = delete;
    XTestKeyboard& operator=(const XTestKeyboard&) = delete;
    ~XTestKeyboard() {
        if (display) XCloseDisplay(display);
    }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down ? True : False,
                          CurrentTime);
        XSync(display, False);
    }
    void press(std::initializer_list<KeySym> keys) {
        for (KeySym k : keys) key(k, true);
    }
    // In the reverse order of the press, as fingers leave the keys.
    void release(std::initializer_list<KeySym> keys) {
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) key(*it, false);
    }
    void hold_control_space(std::chrono::milliseconds hold) {
        press({XK_Control_L, XK_space});
        std::this_thread::sleep_for(hold);
        release({XK_Control_L, XK_space});
    }
};

}  // namespace orvane::testing
