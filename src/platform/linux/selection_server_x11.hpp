#pragma once

// The serving side of a selection we own: answers other clients' requests
// for its TARGETS, TIMESTAMP, MULTIPLE (several forms at once, as clipboard
// managers save a text) and the text itself, handing a text too large for
// one request over in chunks (the INCR protocol). Runs on the clipboard's
// worker thread and display connection; what it serves, and when, is the
// clipboard's business.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform::linux {

// The text we own a selection with.
struct ServedText {
    std::string text;
    Time since = CurrentTime;  // when we took the selection
    std::uint64_t generation = 0;
};

class SelectionServer {
  public:
    using Clock = std::chrono::steady_clock;
    // `handed_over(generation, requestor)`: the whole text of that
    // generation has gone to `requestor`.
    SelectionServer(Display* display, std::function<void(std::uint64_t, Window)> handed_over);

    // Answers `request`: with `served`, or refused when it is null.
    void answer(const XSelectionRequestEvent& request, const ServedText* served);
    // Sends the next chunk of a large text once its requestor has taken the
    // last one (it deletes the property).
    void on_property(const XPropertyEvent& event);
    // Drops the transfers whose requestor stopped taking chunks; when the
    // next of those left would stall.
    std::optional<Clock::time_point> drop_stalled(Clock::time_point now);

  private:
    // A large text handed over in chunks.
    struct Outgoing {
        Window requestor = None;
        Atom property = None;
        Atom type = None;
        std::string data;
        std::size_t offset = 0;
        std::uint64_t generation = 0;
        bool finished_data = false;
        Clock::time_point stall_deadline;
    };

    // Puts the text in `target`'s form on the requestor's property; false
    // when there is no such form (or it would need chunks and may not).
    bool convert(const ServedText& served, Window requestor, Atom target, Atom property,
                 bool incremental);
    bool convert_multiple(const ServedText& served, Window requestor, Atom property);
    void send_chunk(Outgoing& out);

    Display* display_;
    std::function<void(std::uint64_t, Window)> handed_over_;
    Atom targets_, timestamp_, multiple_, utf8_, text_, text_plain_utf8_, incr_;
    std::size_t chunk_bytes_;
    std::vector<Outgoing> outgoing_;
};

}  // namespace orvane::platform::linux
