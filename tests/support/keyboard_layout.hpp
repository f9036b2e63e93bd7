#pragma once

// The keyboard layout of the test's display, set as a user sets it (through
// setxkbmap), and the locks (modifiers, layout group) the server holds.
// Include it after the test framework: Xlib defines None and Bool as macros.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/run_command.hpp"

namespace orvane::testing {

// What the core keyboard has locked now.
inline XkbStateRec keyboard_state_now() {
    XkbStateRec now{};
    if (Display* d = XOpenDisplay(nullptr)) {
        XkbGetState(d, XkbUseCoreKbd, &now);
        XCloseDisplay(d);
    }
    return now;
}
inline unsigned int locked_modifiers_now() { return keyboard_state_now().locked_mods; }
// The layout group locked now (0 for the first).
inline unsigned int locked_group_now() { return keyboard_state_now().locked_group; }

// Locks a layout group as a group-switch key does, without checking.
inline void lock_group(unsigned int group) {
    if (Display* d = XOpenDisplay(nullptr)) {
        XkbLockGroup(d, XkbUseCoreKbd, group);
        XSync(d, False);
        XCloseDisplay(d);
    }
}

// Runs `setxkbmap <arguments>` ("de", "us,ru", "us -option caps:shiftlock");
// a failure fails the test (ASSERT_NO_FATAL_FAILURE stops it there).
inline void set_layout(const std::string& arguments) {
    ASSERT_EQ(std::system(("setxkbmap " + arguments).c_str()), 0) << arguments;
}

// What to lock once the layout is set: the group always, the modifiers (all
// eight set to exactly these) only when given.
struct KeyboardLocks {
    unsigned int group = 0;
    std::optional<unsigned int> modifiers;
};

// Sets the layout, then the locks, and checks that the server holds them.
inline void set_layout(const std::string& arguments, const KeyboardLocks& locks) {
    ASSERT_NO_FATAL_FAILURE(set_layout(arguments));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    if (locks.modifiers) XkbLockModifiers(d, XkbUseCoreKbd, 0xff, *locks.modifiers);
    XkbLockGroup(d, XkbUseCoreKbd, locks.group);
    XSync(d, False);
    XkbStateRec now{};
    XkbGetState(d, XkbUseCoreKbd, &now);
    if (locks.modifiers) EXPECT_EQ(now.locked_mods, *locks.modifiers);
    EXPECT_EQ(now.locked_group, locks.group);
    XCloseDisplay(d);
}

// Puts the layout found at construction back when the scope ends, whatever
// the test's outcome.
class LayoutScope {
  public:
    LayoutScope() {
        const std::string query = run_command("setxkbmap -query");
        const auto at = query.find("layout:");
        if (at != std::string::npos) {
            const auto start = query.find_first_not_of(' ', at + 7);
            previous_ = query.substr(start, query.find('\n', start) - start);
        }
        if (previous_.empty()) previous_ = "us";
    }
    ~LayoutScope() { std::system(("setxkbmap " + previous_).c_str()); }
    LayoutScope(const LayoutScope&) = delete;
    LayoutScope& operator=(const LayoutScope&) = delete;

  private:
    std::string previous_;
};

}  // namespace orvane::testing
