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
    // the focused window. True when the synthetic input was accepted; typing
    // and the empty text always answer true.
    virtual bool insert_text(std::string_view text) = 0;

    // The text around the caret in the focused control; this desktop offers
    // no way to read it, so the answer is always nothing.
    virtual std::optional<network::TextContext> read_text_context() = 0;
};

}  // namespace orvane::text_input
