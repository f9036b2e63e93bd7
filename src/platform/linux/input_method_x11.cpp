#include "platform/linux/input_method_x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/linux/x11_error_scope.hpp"

namespace orvane::platform::linux {

bool input_method_on_display(Display* display) {
    const Atom servers = XInternAtom(display, "XIM_SERVERS", True);
    // The atom exists once any input method server has started on this display.
    if (servers == None) return false;
    XErrorScope scope(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), servers, 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            // A server that ended without taking its name off the list owns
            // its selection no more.
            for (unsigned long i = 0; i < count && !found; ++i)
                found = XGetSelectionOwner(display, atoms[i]) != None;
        }
        XFree(data);
    }
    scope.sync();
    return found;
}

}  // namespace orvane::platform::linux
