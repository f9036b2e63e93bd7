// A clipboard manager, as desktops run one: it owns CLIPBOARD_MANAGER, and
// when the clipboard's owner converts that selection to SAVE_TARGETS it reads
// the owner's text (through MULTIPLE, as desktop clipboard managers do), answers, and from then on
// owns the clipboard with that text, so the text outlives its owner. Says "MANAGING" once it owns
// CLIPBOARD_MANAGER and "SAVED" after each save; ends when its input ends.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

// Connection and window shared by the helpers below; main sets both before calling either.
Display* d = nullptr;
Window w = None;

// Appending zero bytes leaves the property's content alone but still makes the server send a
// PropertyNotify carrying its current time. PropertyChangeMask must already be selected on w, or
// the wait never ends. XWindowEvent takes out only matching events, so selection requests stay
// queued for the main loop.
Time server_time() {
    XChangeProperty(d, w, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent e;
    while (true) {
        XWindowEvent(d, w, PropertyChangeMask, &e);
        if (e.type == PropertyNotify) return e.xproperty.time;
    }
}

// Tells the requestor that its conversion is finished. The request's selection, target and time
// are echoed so it can match the reply; a property of None means refused, otherwise the data must
// already be stored there.
void answer(const XSelectionRequestEvent& r, Atom property) {
    XSelectionEvent out{};
    out.type = SelectionNotify;
    out.requestor = r.requestor;
    out.selection = r.selection;
    out.target = r.target;
    out.time = r.time;
    out.property = property;
    XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&out));
    XFlush(d);
}

}  // namespace

int main() {
    d = XOpenDisplay(nullptr);
    if (!d) return 1;
    const Atom manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom save_targets = XInternAtom(d, "SAVE_TARGETS", False);
    const Atom targets = XInternAtom(d, "TARGETS", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom saved_property = XInternAtom(d, "CLIP_MANAGER_SAVED", False);
    const Atom multiple = XInternAtom(d, "MULTIPLE", False);
    const Atom atom_pair = XInternAtom(d, "ATOM_PAIR", False);
    const Atom pairs_property = XInternAtom(d, "CLIP_MANAGER_PAIRS", False);
    w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    XSetSelectionOwner(d, manager, w, server_time());
    // XSetSelectionOwner reports no failure, so ownership is confirmed by asking the server.
    if (XGetSelectionOwner(d, manager) != w) return 1;
    std::puts("MANAGING");
    std::fflush(stdout);

    std::string text;
    // True while this process owns CLIPBOARD; text is offered only then.
    bool holding = false;
    while (true) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == SelectionClear && e.xselectionclear.selection == clipboard)
                holding = false;
            if (e.type != SelectionRequest) continue;
            const XSelectionRequestEvent r = e.xselectionrequest;
            if (r.selection == manager && r.target == save_targets) {
                // Read the owner's text while it is still there.
                XDeleteProperty(d, w, saved_property);
                // MULTIPLE takes its work list from a property of (target, property) pairs. The
                // single pair here asks for UTF8_STRING to be written into saved_property.
                const Atom pair[2] = {utf8, saved_property};
                XChangeProperty(d, w, pairs_property, atom_pair, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(pair), 2);
                XConvertSelection(d, clipboard, multiple, pairs_property, w, r.time);
                XEvent reply;
                // The property changes made on w above queue PropertyNotify events of their own,
                // so other event types are skipped until the reply arrives.
                do XNextEvent(d, &reply);
                while (reply.type != SelectionNotify);
                bool converted = false;
                // None here means the owner refused MULTIPLE as a whole; a refusal of the single
                // pair shows up in the pair list instead.
                if (reply.xselection.property != None) {
                    Atom type = None;
                    int format = 0;
                    unsigned long count = 0, after = 0;
                    unsigned char* data = nullptr;
                    if (XGetWindowProperty(d, w, pairs_property, 0, 16, True, atom_pair, &type,
                                           &format, &count, &after, &data) == Success &&
                        data && count == 2) {
                        // The owner marks a failed conversion by writing None into the pair. Index
                        // 1 is the property half, so {utf8, saved_property} counts as converted
                        // and {utf8, None} does not.
                        converted = reinterpret_cast<const unsigned long*>(data)[1] != None;
                    }
                    if (data) XFree(data);
                }
                bool saved = false;
                if (converted) {
                    Atom type = None;
                    int format = 0;
                    unsigned long count = 0, after = 0;
                    unsigned char* data = nullptr;
                    // The length is in 4-byte units, so LONG_MAX / 4 asks for the whole text in
                    // one read, and True deletes the property once it has been read.
                    if (XGetWindowProperty(d, w, saved_property, 0, LONG_MAX / 4, True,
                                           AnyPropertyType, &type, &format, &count, &after,
                                           &data) == Success &&
                        data && format == 8) {
                        // Only 8-bit data is taken as text. An owner that starts an incremental
                        // transfer leaves a format 32 INCR marker instead, which ends as not
                        // saved.
                        text.assign(reinterpret_cast<const char*>(data), count);
                        saved = true;
                    }
                    if (data) XFree(data);
                }
                // Answered only once the text is copied, because the owner may exit as soon as it
                // hears back.
                answer(r, saved ? r.property : None);
                if (saved) {
                    // A fresh server time is needed: the server ignores a claim stamped earlier
                    // than the current owner's.
                    XSetSelectionOwner(d, clipboard, w, server_time());
                    holding = XGetSelectionOwner(d, clipboard) == w;
                    std::puts("SAVED");
                    std::fflush(stdout);
                }
            } else if (r.selection == clipboard && holding && r.target == targets) {
                // TARGETS lists what can be asked for, itself included.
                const Atom offered[2] = {targets, utf8};
                XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 2);
                answer(r, r.property);
            } else if (r.selection == clipboard && holding && r.target == utf8) {
                XChangeProperty(d, r.requestor, r.property, utf8, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
                answer(r, r.property);
            } else {
                // Refuses everything else, such as other targets or CLIPBOARD requests that come
                // while holding is false, so the requestor is not left waiting.
                answer(r, None);
            }
        }
        // The inner loop must have emptied Xlib's queue first: events already read from the socket
        // would not wake poll. XPending also flushes pending output.
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
        poll(fds, 2, -1);
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char c;
            // Input bytes are discarded; a read of 0 at end of input, or an error, ends the
            // program.
            if (read(0, &c, 1) <= 0) return 0;
        }
    }
}
