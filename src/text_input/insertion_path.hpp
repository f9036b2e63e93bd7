#pragma once

// How a text is inserted: nothing for the empty text, typed key strokes for a
// short one, the clipboard and Control+V for anything longer. The choice is by
// UTF-8 length in bytes, not characters: "你好" (6 bytes) is pasted.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::text_input {

inline constexpr std::size_t kPasteFromBytes = 6;

enum class InsertionPath { Nothing, Type, Paste };

InsertionPath choose_insertion_path(std::string_view text);

// What both paths insert: the text without its control characters (U+0000 to
// U+001F and U+007F to U+009F), tabs and line breaks kept. A NUL or an escape
// sequence must not reach a terminal through the clipboard any more than
// through the keys. Ill-formed sequences become U+FFFD, as they are typed.
// The path is chosen by the length of this cleaned text.
std::string clean_text(std::string_view text);

// The code points of a UTF-8 text, in order; each ill-formed sequence becomes
// U+FFFD, so a stray byte never swallows the characters after it.
std::u32string split_code_points(std::string_view text);

}  // namespace orvane::text_input
