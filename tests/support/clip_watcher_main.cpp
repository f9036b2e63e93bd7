// A clipboard history tool: reads the clipboard's text every 20 ms, from a
// client of its own, as such tools do to catch every new text. Says
// "WATCHING" once it runs; ends when its input ends.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "CLIP_WATCHER_TEXT", False);
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    std::puts("WATCHING");
    std::fflush(stdout);
    while (true) {
        if (XGetSelectionOwner(d, clipboard) != None) {
            XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
            XFlush(d);
            // The answer, or give up on this round after a second.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            bool answered = false;
            while (!answered && std::chrono::steady_clock::now() < deadline) {
                while (XPending(d)) {
                    XEvent e;
                    XNextEvent(d, &e);
                    if (e.type == SelectionNotify) answered = true;
                }
                if (answered) break;
                pollfd fd = {ConnectionNumber(d), POLLIN, 0};
                poll(&fd, 1, 50);
            }
            XDeleteProperty(d, w, property);
        }
        pollfd in = {0, POLLIN, 0};
        if (poll(&in, 1, 20) > 0) {
            char c;
            if (read(0, &c, 1) <= 0) return 0;
        }
    }
}
