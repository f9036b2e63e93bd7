#pragma once

// Which forms of a selection's content are read as its text, decided from the
// owner's TARGETS without the X server.
//
// An owner that holds no text may still answer a request for UTF8_STRING: a
// file manager's copy (only text/uri-list and x-special/gnome-copied-files)
// answers it with an empty text, which is not the user's text. So the owner's
// list of targets is read first, and only the text forms it names are asked
// for; an owner that refuses TARGETS is asked for UTF8_STRING, then STRING.
// An answer whose type is no text type is no text, whatever was asked.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform::linux {

enum class TextEncoding { Utf8, Latin1 };

// The targets to ask for, in order of preference, by atom name. `offered`:
// the owner's TARGETS by name; none when it refused the question. Empty when
// the owner offers no text.
std::vector<std::string> text_targets_to_read(
    const std::optional<std::vector<std::string>>& offered);

// How an answer of this type is read as text; none when it is no text.
std::optional<TextEncoding> text_encoding_of(std::string_view type);

}  // namespace orvane::platform::linux
