/*
 * Finds the window that has the user's attention and the WM_CLASS names that apply to it. Each
 * function works inside an XErrorScope, since another client can destroy a window between two
 * requests. The result is handed out only after a final sync() shows that no request failed.
 */
#include "platform/linux/window_class_x11.hpp"

#include <X11/Xatom.h>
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
        // The child list comes with the reply though only the parent is wanted, so it is freed
        // here.
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        // The root is no program's window, so the walk ends at the top-level one.
        if (parent == root) break;
        window = parent;
    }
    // An error anywhere in the walk discards even names already read.
    if (scope.sync() != Success) return {};
    return found;
}

unsigned long read_focused_window(Display* display) {
    XErrorScope scope(display);
    Window found = None;
    // True means do not create the atom: None says no client has ever interned it, so the property
    // cannot be set.
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
    if (active != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, DefaultRootWindow(display), active, 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success &&
            data) {
            // Xlib hands format 32 items over as longs, the size of a Window, hence the cast
            // below.
            if (type == XA_WINDOW && format == 32 && count == 1) {
                found = *reinterpret_cast<Window*>(data);
            }
            XFree(data);
        }
    }
    if (found == None) {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // PointerRoot is a focus mode, not a window id.
        if (focus != None && focus != PointerRoot) found = focus;
    }
    return scope.sync() == Success ? found : None;
}

}  // namespace orvane::platform::linux
