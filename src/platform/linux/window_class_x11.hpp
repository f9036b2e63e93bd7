#pragma once

// The window a text goes to, and what it is: the focused window, and its
// WM_CLASS (the program's instance and class names), by which the paste
// chooses its key. The focus may rest on a child window of the program's
// top-level one, so the nearest ancestor that names a class counts.

#include <string>

struct _XDisplay;

namespace orvane::platform::linux {

struct WindowClass {
    std::string instance;
    std::string class_name;
};

// Empty names when neither the window nor an ancestor names a class.
WindowClass read_window_class(_XDisplay* display, unsigned long window);

// The window the window manager reports as active, else the window with the
// input focus; 0 when neither names a window.
unsigned long read_focused_window(_XDisplay* display);

}  // namespace orvane::platform::linux
