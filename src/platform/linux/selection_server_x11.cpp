/*
 * Answers selection requests by writing the converted text to a property on the requestor's window
 * and then notifying it. A text that fits one chunk is finished inside answer(). A larger one only
 * gets an INCR announcement there and becomes an entry in outgoing_, which on_property() advances
 * by one chunk each time the requestor deletes the property. drop_stalled() removes entries that
 * stopped moving, so the owner of the event loop has to feed in property events and call it when
 * the returned time comes.
 */
#include "platform/linux/selection_server_x11.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <climits>

namespace orvane::platform::linux {

namespace {

// A requestor that stops taking chunks of a large text is dropped after this.
constexpr std::chrono::seconds kIncrementalStall{5};

}  // namespace

SelectionServer::SelectionServer(Display* display,
                                 std::function<void(std::uint64_t, Window)> handed_over)
    : display_(display), handed_over_(std::move(handed_over)) {
    targets_ = XInternAtom(display_, "TARGETS", False);
    timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
    multiple_ = XInternAtom(display_, "MULTIPLE", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    text_ = XInternAtom(display_, "TEXT", False);
    text_plain_utf8_ = XInternAtom(display_, "text/plain;charset=utf-8", False);
    incr_ = XInternAtom(display_, "INCR", False);
    // Zero means the server has no extended requests, so the ordinary limit applies. A limit of
    // 65535 units gives 65535 * 4 - 1024 = 261116 bytes; larger limits are capped at 262144, which
    // keeps single requests moderate.
    long max_request = XExtendedMaxRequestSize(display_);
    if (max_request == 0) max_request = XMaxRequestSize(display_);
    // Request sizes count 4-byte units; leave room for the request header.
    chunk_bytes_ = static_cast<std::size_t>(max_request) * 4 - 1024;
    if (chunk_bytes_ > 256 * 1024) chunk_bytes_ = 256 * 1024;
}

// A dropped transfer never reaches handed_over_. The result is empty when no transfer is left, so
// there is no deadline to wake for.
std::optional<SelectionServer::Clock::time_point> SelectionServer::drop_stalled(
    Clock::time_point now) {
    std::erase_if(outgoing_, [&](const Outgoing& out) { return now >= out.stall_deadline; });
    std::optional<Clock::time_point> next;
    for (const auto& out : outgoing_) {
        if (!next || out.stall_deadline < *next) next = out.stall_deadline;
    }
    return next;
}

void SelectionServer::answer(const XSelectionRequestEvent& request, const ServedText* served) {
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.display = request.display;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.time = request.time;
    // Clients of the oldest conventions name no property: use the target.
    const Atom property = request.property == None ? request.target : request.property;
    // None tells the requestor it was refused; it is replaced only after a conversion has
    // succeeded.
    answer.property = None;
    // MULTIPLE needs a property to read its pairs from. Without one the request falls to
    // convert(), which does not know that target and refuses it.
    if (served && request.target == multiple_ && request.property != None) {
        if (convert_multiple(*served, request.requestor, request.property))
            answer.property = property;
    } else if (served && convert(*served, request.requestor, request.target, property, true)) {
        answer.property = property;
    }
    // Sent last, so the data is already on the property when the requestor learns of it.
    XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
}

bool SelectionServer::convert(const ServedText& served, Window requestor, Atom target,
                              Atom property, bool incremental) {
    if (target == targets_) {
        const Atom offered[] = {targets_, timestamp_, multiple_, utf8_, text_, text_plain_utf8_};
        XChangeProperty(display_, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 6);
        return true;
    }
    if (target == timestamp_) {
        // Xlib takes format 32 items as longs, even where a long has 64 bits.
        const long since = static_cast<long>(served.since);
        XChangeProperty(display_, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&since), 1);
        return true;
    }
    if (target != utf8_ && target != text_ && target != text_plain_utf8_) return false;
    // TEXT lets the owner choose the encoding, so its reply is labelled UTF8_STRING.
    const Atom type = target == text_plain_utf8_ ? text_plain_utf8_ : utf8_;
    const std::string& text = served.text;
    if (text.size() <= chunk_bytes_) {
        XChangeProperty(display_, requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size()));
        // Reported once the property is written, without waiting for the requestor to read it.
        handed_over_(served.generation, requestor);
        return true;
    }
    if (!incremental) return false;
    const long size = static_cast<long>(text.size());
    // Must come before the INCR property is written: the requestor may delete it at once, and that
    // deletion is what starts the first chunk.
    XSelectInput(display_, requestor, PropertyChangeMask);
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    // The entry keeps its own copy of the text, so the transfer survives a change of what is
    // served.
    outgoing_.push_back(Outgoing{requestor, property, type, text, 0, served.generation, false,
                                 Clock::now() + kIncrementalStall});
    return true;
}

// Returns true even if every pair failed, since failures are reported pair by pair; false means
// the list itself could not be read.
bool SelectionServer::convert_multiple(const ServedText& served, Window requestor, Atom property) {
    // The requestor's property lists (target, property) pairs; each is
    // converted in turn, and a pair that could not be is answered with None
    // in place of its property. Clipboard managers save a text this way.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, requestor, property, 0, LONG_MAX / 4, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success ||
        !data || format != 32) {
        if (data) XFree(data);
        return false;
    }
    // Format 32 data arrives as longs, whatever their width.
    std::vector<Atom> pairs(reinterpret_cast<const unsigned long*>(data),
                            reinterpret_cast<const unsigned long*>(data) + count);
    XFree(data);
    // An unpaired last atom is skipped. Chunks are not allowed here, so a text above chunk_bytes_
    // turns its pair's property into None.
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        if (pairs[i + 1] == None || pairs[i] == multiple_ ||
            !convert(served, requestor, pairs[i], pairs[i + 1], false))
            pairs[i + 1] = None;
    }
    XChangeProperty(display_, requestor, property, type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()),
                    static_cast<int>(pairs.size()));
    return true;
}

// Our own writes to the property raise events too, with the state PropertyNewValue; reacting to
// those would overwrite chunks not yet read.
void SelectionServer::on_property(const XPropertyEvent& event) {
    if (event.state != PropertyDelete) return;
    for (auto it = outgoing_.begin(); it != outgoing_.end(); ++it) {
        if (it->requestor != event.window || it->property != event.atom) continue;
        if (it->finished_data) {
            // The empty chunk that ends the text has been sent before: done.
            outgoing_.erase(it);
            return;
        }
        send_chunk(*it);
        return;
    }
}

// With 262144-byte chunks, a text of 600000 bytes goes out as 262144, 262144, 75712 and finally 0
// bytes. The empty write is what tells the requestor that the text is complete.
void SelectionServer::send_chunk(Outgoing& out) {
    const std::size_t length = std::min(chunk_bytes_, out.data.size() - out.offset);
    XChangeProperty(display_, out.requestor, out.property, out.type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(out.data.data() + out.offset),
                    static_cast<int>(length));
    out.offset += length;
    // Each chunk renews the deadline, so a slow but steady requestor can take longer than
    // kIncrementalStall in total.
    out.stall_deadline = Clock::now() + kIncrementalStall;
    if (length == 0) {
        // The entry stays until this empty property is deleted as well; on_property() then erases
        // it.
        out.finished_data = true;
        handed_over_(out.generation, out.requestor);
    }
}

}  // namespace orvane::platform::linux
