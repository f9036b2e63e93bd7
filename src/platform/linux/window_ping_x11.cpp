#include "platform/linux/window_ping_x11.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "platform/linux/x11_error_scope.hpp"
#include "platform/linux/x11_worker.hpp"

namespace orvane::platform::linux {

namespace {

bool takes_pings(Display* display, Window window, Atom ping) {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
    const bool found = std::find(protocols, protocols + count, ping) != protocols + count;
    XFree(protocols);
    return found;
}

}  // namespace

bool ping_window(X11Worker& worker, unsigned long window, std::chrono::milliseconds bound) {
    Display* display = worker.display();
    if (window == None) return false;
    // A window gone meanwhile is no answer, and no failure of the caller's.
    XErrorScope scope(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    if (!takes_pings(display, window, ping)) {
        scope.sync();
        return false;
    }
    // Tells this ping's answer from a late one to an earlier ping (and from
    // the window manager's, which carry server times).
    static thread_local long serial = 0;
    const long id = ++serial;
    const Window root = DefaultRootWindow(display);
    // The answer is sent to the root window, for its substructure listeners
    // (GTK, Chromium) or, as Qt 5 sends it, for its structure listeners and
    // the window manager: a ping that heard only the first kind waited for
    // every Qt window until its bound.
    XSelectInput(display, root, SubstructureNotifyMask | StructureNotifyMask);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(ping);
    event.xclient.data.l[1] = id;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    auto is_answer = [&](const XEvent& e) {
        return e.type == ClientMessage && e.xclient.window == root && e.xclient.format == 32 &&
               static_cast<Atom>(e.xclient.data.l[0]) == ping && e.xclient.data.l[1] == id;
    };
    XEvent answer;
    const bool answered =
        worker.pump_until(std::chrono::steady_clock::now() + bound, is_answer, answer);
    XSelectInput(display, root, NoEventMask);
    return scope.sync() == Success && answered;
}

}  // namespace orvane::platform::linux
