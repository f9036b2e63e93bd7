// Owns the CLIPBOARD selection (or PRIMARY, a highlight) from a process of
// its own, as another application would. Says "OWNED" once it owns it; ends when someone else
// takes the clipboard or its input ends.
//   --text T   offers T as UTF-8 text
//   --image    offers only an image (no text form)
//   --silent   owns the clipboard but never answers a request
//   --primary  owns PRIMARY instead
//   --wait     takes the clipboard only when its first input line comes (a
//              copy the user makes at a moment of the test's choosing)
//   --refuse-targets   refuses TARGETS (the oldest owners know no TARGETS)
//   --answer-type A    hands the text over typed A instead of UTF8_STRING
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string text;
    bool image = false;
    bool silent = false;
    bool wait = false;
    bool primary = false;
    bool refuse_targets = false;
    const char* answer_type = "UTF8_STRING";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--text") == 0 && i + 1 < argc) text = argv[++i];
        if (std::strcmp(argv[i], "--image") == 0) image = true;
        if (std::strcmp(argv[i], "--silent") == 0) silent = true;
        if (std::strcmp(argv[i], "--wait") == 0) wait = true;
        if (std::strcmp(argv[i], "--primary") == 0) primary = true;
        if (std::strcmp(argv[i], "--refuse-targets") == 0) refuse_targets = true;
        if (std::strcmp(argv[i], "--answer-type") == 0 && i + 1 < argc) answer_type = argv[++i];
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const Atom clipboard = primary ? XA_PRIMARY : XInternAtom(d, "CLIPBOARD", False);
    const Atom targets = XInternAtom(d, "TARGETS", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom png = XInternAtom(d, "image/png", False);
    const Atom text_type = XInternAtom(d, answer_type, False);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    if (wait) {
        std::puts("WAITING");
        std::fflush(stdout);
        for (char c = 0; c != '\n';) {
            if (read(0, &c, 1) <= 0) return 0;
        }
    }
    // A real timestamp for the ownership, from a property change.
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("clip-owner"), 10);
    XEvent e;
    do XNextEvent(d, &e);
    while (e.type != PropertyNotify);
    XSetSelectionOwner(d, clipboard, w, e.xproperty.time);
    if (XGetSelectionOwner(d, clipboard) != w) return 1;
    std::puts("OWNED");
    std::fflush(stdout);

    while (true) {
        while (XPending(d)) {
            XNextEvent(d, &e);
            if (e.type == SelectionClear) return 0;
            if (e.type != SelectionRequest || silent) continue;
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XSelectionEvent answer{};
            answer.type = SelectionNotify;
            answer.requestor = r.requestor;
            answer.selection = r.selection;
            answer.target = r.target;
            answer.time = r.time;
            answer.property = None;
            if (r.target == targets && refuse_targets) {
                // answered with no property: refused
            } else if (r.target == targets) {
                const Atom offered[2] = {targets, image ? png : utf8};
                XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 2);
                answer.property = r.property;
            } else if (!image && r.target == utf8) {
                XChangeProperty(d, r.requestor, r.property, text_type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
                answer.property = r.property;
            }
            XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
            XFlush(d);
        }
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
        poll(fds, 2, -1);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char c;
            if (read(0, &c, 1) <= 0) return 0;
        }
    }
}
