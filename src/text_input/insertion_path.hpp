#pragma once

// Which road a text takes into the focused window, decided in one place from
// what the platform can see of that window:
//   - nothing for the empty text;
//   - typed key strokes for a short text (under 6 bytes of UTF-8: "你好" is
//     pasted), but only where typing inserts exactly the characters: no input
//     method on the display (one that is switched on composes our keys as the
//     user's: "ok" becomes "欧克"), a keycode free to carry the characters, and
//     no line break or tab in the text (a typed Return runs a shell's command
//     line; a paste goes through its bracketed paste);
//     (Vim's GUI, which has no paste key, gets texts of any length typed);
//   - else the clipboard and the window's paste key: Control+V, or, where
//     Control+V is no paste, Shift+Insert with the text in both CLIPBOARD and
//     PRIMARY. Terminals take Control+V as a character (0x16, "quote the next
//     key"), Emacs as a scroll; xterm pastes only with Shift+Insert and from
//     PRIMARY, other terminals and Emacs paste PRIMARY or CLIPBOARD with it.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::text_input {

inline constexpr std::size_t kPasteFromBytes = 6;

enum class Road { Nothing, Type, PasteControlV, PasteShiftInsert };

// What the platform sees of the window the text goes to.
struct TargetView {
    // Its WM_CLASS (either may be empty).
    std::string_view instance;
    std::string_view class_name;
    // An input method may take the keys we send (the platform cannot tell
    // that none is switched on for this window).
    bool input_method = false;
    // No keycode is free to carry a character of ours.
    bool no_spare_keycode = false;
};

// `cleaned` is the text as clean_text leaves it: the road follows its length.
Road choose_road(std::string_view cleaned, const TargetView& target);

// The paste road alone, by WM_CLASS: known terminals (and any whose name says
// "term"), Emacs, XEmacs and gvim get Shift+Insert.
Road paste_road_for(std::string_view instance, std::string_view class_name);

// Whether the window reads Control plus a key by the key's place on the
// keyboard where its layout gives no Latin letter (Chromium and its kin do:
// Control plus the key at V's place pastes on a Russian layout alone, while
// Control plus a borrowed keycode carrying v is an unknown key to them). Only
// asked when no layout group has v.
bool paste_chord_by_key_place(std::string_view instance, std::string_view class_name);

// What both roads insert: the text without its control characters (U+0000 to
// U+001F and U+007F to U+009F), tabs and line breaks kept (a text holding them
// is pasted). A NUL or an escape sequence must not reach a terminal through
// the clipboard any more than through the keys. Ill-formed sequences become
// U+FFFD, as they are typed.
std::string clean_text(std::string_view text);

}  // namespace orvane::text_input
