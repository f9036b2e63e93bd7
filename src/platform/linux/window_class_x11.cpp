#include "platform/linux/window_class_x11.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/linux/x11_error_scope.hpp"

namespace orvane::platform::linux {

WindowClass read_window_class(Display* display, unsigned long window) {
    WindowClass found;
    XErrorScope scope(display);
    // A window's ancestry is short; the bound only guards a window that goes
    // away while we walk.
    for (int depth = 0; window != None && depth < 16; ++depth) {
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            if (hint.res_name) found.instance = hint.res_name;
            if (hint.res_class) found.class_name = hint.res_class;
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
            break;
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root) break;
        window = parent;
    }
    if (scope.sync() != Success) return {};
    return found;
}

}  // namespace orvane::platform::linux
