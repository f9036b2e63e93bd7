/*
 * Asks the X server about windows over one connection, opened by the constructor and closed by the
 * destructor. Property lists (clients, states, active window, desktop, Motif hints) all go through
 * cardinals, while titles, hints, attributes and focus are fetched with their own Xlib calls. The
 * queries pass display_ on without a null check, so open() must be true before calling them. A
 * property that is absent gives an empty list, an empty string or nullopt.
 */
#include "x11_probe.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace orvane::testing {

X11Probe::X11Probe() : display_(XOpenDisplay(nullptr)) {}

X11Probe::~X11Probe() {
    if (display_) XCloseDisplay(display_);
}

// The server returns no items when the stored type differs from the one asked for, so a wrong type
// reads like an absent property. At most 1024 values come back; the remainder reported in after is
// not fetched.
std::vector<unsigned long> X11Probe::cardinals(Window w, const char* property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, property, False), 0, 1024, False,
                           type, &actual, &format, &count, &after, &data) == Success &&
        data) {
        // Xlib hands format 32 items over as an array of C longs, 8 bytes each on 64-bit Linux,
        // hence the cast to unsigned long rather than a 32-bit type.
        if (format == 32) {
            const auto* values = reinterpret_cast<unsigned long*>(data);
            out.assign(values, values + count);
        }
        XFree(data);
    }
    return out;
}

std::vector<Window> X11Probe::clients() {
    std::vector<Window> out;
    for (const auto w : cardinals(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW))
        out.push_back(w);
    return out;
}

std::string X11Probe::title(Window w) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024,
                           False, XInternAtom(display_, "UTF8_STRING", False), &actual, &format,
                           &count, &after, &data) == Success &&
        data) {
        // For 8-bit data count is in bytes, while the requested length of 1024 is in 4-byte units,
        // so a title is cut at 4096 bytes.
        out.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return out;
}

std::optional<Window> X11Probe::client_titled(const std::string& wanted) {
    for (const auto w : clients()) {
        // Exact match; with duplicate titles the first in client list order wins.
        if (title(w) == wanted) return w;
    }
    return std::nullopt;
}

std::vector<std::string> X11Probe::net_wm_state(Window w) {
    std::vector<std::string> out;
    for (const auto atom : cardinals(w, "_NET_WM_STATE", XA_ATOM)) {
        char* name = XGetAtomName(display_, atom);
        if (name) {
            out.emplace_back(name);
            XFree(name);
        }
    }
    return out;
}

std::optional<Window> X11Probe::active_window() {
    const auto values = cardinals(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (values.empty()) return std::nullopt;
    // A stored 0 (None) still comes back as a value, not as nullopt.
    return values.front();
}

Window X11Probe::input_focus() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

bool X11Probe::viewable(Window w) {
    XWindowAttributes attrs{};
    // A mapped window inside an unmapped parent is IsUnviewable, so it counts as not viewable.
    return XGetWindowAttributes(display_, w, &attrs) && attrs.map_state == IsViewable;
}

std::pair<int, int> X11Probe::size(Window w) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(display_, w, &attrs);
    return {attrs.width, attrs.height};
}

int X11Probe::depth(Window w) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(display_, w, &attrs);
    return attrs.depth;
}

std::pair<int, int> X11Probe::min_size(Window w) {
    XSizeHints hints{};
    long supplied = 0;
    // The flag tells whether the minimum was set at all; without it the fields carry no meaning.
    if (!XGetWMNormalHints(display_, w, &hints, &supplied) || !(hints.flags & PMinSize))
        return {0, 0};
    return {hints.min_width, hints.min_height};
}

std::pair<int, int> X11Probe::max_size(Window w) {
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(display_, w, &hints, &supplied) || !(hints.flags & PMaxSize))
        return {0, 0};
    return {hints.max_width, hints.max_height};
}

std::optional<bool> X11Probe::accepts_input(Window w) {
    XWMHints* hints = XGetWMHints(display_, w);
    if (!hints) return std::nullopt;
    std::optional<bool> out;
    if (hints->flags & InputHint) out = hints->input != 0;
    XFree(hints);
    return out;
}

std::optional<unsigned long> X11Probe::desktop(Window w) {
    const auto values = cardinals(w, "_NET_WM_DESKTOP", XA_CARDINAL);
    if (values.empty()) return std::nullopt;
    // On 64-bit systems Xlib sign-extends each 32-bit item, so 0xFFFFFFFF arrives as
    // 0xFFFFFFFFFFFFFFFF; the mask restores the 32-bit value.
    return values.front() & 0xFFFFFFFFul;
}

std::optional<long> X11Probe::motif_decorations(Window w) {
    const Atom motif = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
    const auto values = cardinals(w, "_MOTIF_WM_HINTS", motif);
    // Word 0 holds flags, and its bit 2 says that word 2, the decorations, is valid: {2, 0, 0}
    // gives 0, {1, 0, 0} gives nullopt.
    if (values.size() < 3 || !(values[0] & 2)) return std::nullopt;
    return static_cast<long>(values[2]);
}

}  // namespace orvane::testing
