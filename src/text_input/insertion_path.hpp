#pragma once

// How a text is inserted: nothing for the empty text, typed key strokes for a
// short one, the clipboard and a paste key for anything longer. The choice is
// by UTF-8 length in bytes, not characters: "你好" (6 bytes) is pasted.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::text_input {

inline constexpr std::size_t kPasteFromBytes = 6;

enum class InsertionPath { Nothing, Type, Paste };

InsertionPath choose_insertion_path(std::string_view text);

// The key that pastes into a window. Terminals take Control+V as a character
// (0x16, "quote the next key"): xterm pastes only with Shift+Insert, and from
// PRIMARY; other terminals paste PRIMARY or CLIPBOARD with it. So a terminal
// gets Shift+Insert, and the paste then owns both selections with the text.
enum class PasteKeys { ControlV, ShiftInsert };

// By the focused window's WM_CLASS (instance and class name, either may be
// empty): known terminal programs, and any whose name says "term".
PasteKeys paste_keys_for(std::string_view instance, std::string_view class_name);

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
