#pragma once

// A nested X server (Xephyr) inside the test desktop, whose keys come from a
// keyboard device of its own, not from XTest: the outer display's key events
// reach it while its window has the focus. Under Xvfb alone the user's keys
// and the inserter's share the XTest device, which hides what a real
// keyboard shows. Include it after the test framework: Xlib defines None and
// Bool as macros.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/line_process.hpp"

namespace orvane::testing {

// The keys that a keyboard device of `display` holds down, XTest's own
// included ("<device> <keycode>"): the core state says "up" for a key that
// only XTest still holds, yet the server drops the next XTest press of it.
inline std::vector<std::string> keys_held_by_devices(Display* display) {
    std::vector<std::string> held;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        if (devices[i].use != XISlaveKeyboard) continue;
        XDevice* device = XOpenDevice(display, static_cast<XID>(devices[i].deviceid));
        if (!device) continue;
        if (XDeviceState* state = XQueryDeviceState(display, device)) {
            XInputClass* item = state->data;
            for (int c = 0; c < state->num_classes; ++c) {
                if (item->c_class == KeyClass) {
                    const auto* keys = reinterpret_cast<const XKeyState*>(item);
                    for (int code = 8; code < 256; ++code)
                        if ((keys->keys[code / 8] >> (code % 8)) & 1)
                            held.push_back(std::string(devices[i].name) + " " +
                                           std::to_string(code));
                }
                item = reinterpret_cast<XInputClass*>(reinterpret_cast<char*>(item) + item->length);
            }
            XFreeDeviceState(state);
        }
        XCloseDevice(display, device);
    }
    XIFreeDeviceInfo(devices);
    return held;
}

// Xephyr on a free display number, with a window manager inside, its window
// focused on the outer display.
class NestedDisplay {
  public:
    NestedDisplay() {
        outer_ = std::getenv("DISPLAY");
        server_ = std::make_unique<LineProcess>(
            std::vector<std::string>{"/usr/bin/Xephyr", "-displayfd", "1", "-screen", "800x600",
                                     "-ac", "-br", "-noreset", "-nolisten", "tcp"});
        const auto number =
            server_->read_line(std::chrono::steady_clock::now() + std::chrono::seconds(20));
        if (!number) return;
        name_ = ":" + *number;
        display_ = XOpenDisplay(name_.c_str());
        if (!display_) return;
        ::setenv("DISPLAY", name_.c_str(), 1);
        window_manager_ =
            std::make_unique<LineProcess>(std::vector<std::string>{"/usr/bin/openbox"});
        focus_on_outer();
    }
    ~NestedDisplay() {
        ::setenv("DISPLAY", outer_.c_str(), 1);
        window_manager_.reset();
        if (display_) XCloseDisplay(display_);
        server_.reset();
    }
    bool ready() const { return display_ != nullptr; }
    Display* display() const { return display_; }

    // The outer display's keyboard focus goes to the nested server's window.
    void focus_on_outer() {
        Display* outer = XOpenDisplay(outer_.c_str());
        if (!outer) return;
        const Window window = find_server_window(outer, DefaultRootWindow(outer));
        if (window) {
            XRaiseWindow(outer, window);
            XSetInputFocus(outer, window, RevertToParent, CurrentTime);
            XSync(outer, False);
        }
        XCloseDisplay(outer);
    }

  private:
    static Window find_server_window(Display* outer, Window from) {
        XClassHint hint{};
        if (XGetClassHint(outer, from, &hint)) {
            const bool found = hint.res_class && std::string(hint.res_class) == "Xephyr";
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            if (found) return from;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(outer, from, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !found; ++i)
                found = find_server_window(outer, children[i]);
            if (children) XFree(children);
        }
        return found;
    }

    std::string outer_;
    std::string name_;
    std::unique_ptr<LineProcess> server_;
    std::unique_ptr<LineProcess> window_manager_;
    Display* display_ = nullptr;
};

}  // namespace orvane::testing
