#pragma once

// The text inserter: puts the final text of a dictation into the window that
// has the keyboard focus, as if the user had typed or pasted it. AppState holds
// one behind its blocking mutex; callers hold that mutex for a whole call, so
// calls never overlap. Implementations: platform/linux/text_input_x11 (the
// desktop) and platform/headless/text_input_recording (tests of callers).

#include <optional>
#include <string_view>

#include "network/recording_context_records.hpp"

namespace orvane::text_input {

class TextInput {
  public:
    virtual ~TextInput() = default;

    // Records the window that has the focus now. Insertion does not use it:
    // the text always goes to the window focused at insertion time.
    virtual void remember_target() = 0;

    // Types (under 6 bytes) or pastes (6 bytes and more) the UTF-8 text into
    // the focused window, without its control characters (clean_text).
    // True when the keys went out: false when they could not be sent (no
    // display, no spare keycode, a request the desktop refused, the clipboard
    // not taken). Whether the target read them no desktop can tell. A text
    // with nothing left to insert answers true.
    virtual bool insert_text(std::string_view text) = 0;

    // The text around the caret in the focused control; this desktop offers
    // no way to read it, so the answer is always nothing.
    virtual std::optional<network::TextContext> read_text_context() = 0;

    // The step before the program ends or replaces itself: gives back what
    // insertion borrowed from the desktop and hands the user's clipboard text
    // to whoever keeps it after us. Called explicitly on the way out, not left
    // to a destructor; the inserter stays usable afterwards.
    virtual void prepare_exit() {}
};

}  // namespace orvane::text_input
