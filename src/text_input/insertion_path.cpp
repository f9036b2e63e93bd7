#include "text_input/insertion_path.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace orvane::text_input {

namespace {

// Terminals whose names do not contain "term".
constexpr std::array<std::string_view, 13> kTerminalNames = {
    "urxvt", "rxvt",  "kitty", "alacritty", "konsole", "st",  "st-256color",
    "tilix", "guake", "tilda", "sakura",    "yakuake", "foot"};

// Editors whose Control+V is no paste: Emacs scrolls a screen (and pastes
// CLIPBOARD with Shift+Insert); in Vim's GUI Shift+Insert pastes only where
// the user's vimrc maps it (see below), but Control+V would take the user's
// next key literally.
constexpr std::array<std::string_view, 3> kEditorNames = {"emacs", "xemacs", "gvim"};

// Vim's GUI has no paste key: Control+V takes the next key literally in
// insert mode, Shift+Insert writes "<S-Insert>" into the text unless the
// user's vimrc maps it, and Control+R + (insert mode's register paste) redoes
// a change in normal mode. Typed characters are what its insert mode takes
// as the user's own, so a text goes in as keys whatever its length, where
// typing can insert it exactly.
constexpr std::array<std::string_view, 1> kTypedAtAnyLength = {"gvim"};

std::string lowered(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view lower) {
    return std::find(names.begin(), names.end(), lower) != names.end();
}

bool pastes_with_shift_insert(std::string_view name) {
    const std::string lower = lowered(name);
    return lower.find("term") != std::string::npos || listed(kTerminalNames, lower) ||
           listed(kEditorNames, lower);
}

bool typed_at_any_length(std::string_view name) { return listed(kTypedAtAnyLength, lowered(name)); }

bool holds_line_break_or_tab(std::string_view text) {
    return text.find_first_of("\n\r\t") != std::string_view::npos;
}

}  // namespace

Road paste_road_for(std::string_view instance, std::string_view class_name) {
    return pastes_with_shift_insert(instance) || pastes_with_shift_insert(class_name)
               ? Road::PasteShiftInsert
               : Road::PasteControlV;
}

Road choose_road(std::string_view cleaned, const TargetView& target) {
    if (cleaned.empty()) return Road::Nothing;
    const bool short_text = cleaned.size() < kPasteFromBytes ||
                            typed_at_any_length(target.instance) ||
                            typed_at_any_length(target.class_name);
    const bool typed = short_text && !holds_line_break_or_tab(cleaned) && !target.input_method &&
                       !target.no_spare_keycode;
    return typed ? Road::Type : paste_road_for(target.instance, target.class_name);
}

bool paste_chord_by_key_place(std::string_view instance, std::string_view class_name) {
    return lowered(instance).find("chrom") != std::string::npos ||
           lowered(class_name).find("chrom") != std::string::npos;
}

std::string clean_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        const bool kept_control = c == U'\t' || c == U'\n' || c == U'\r';
        if (!kept_control && (c < 0x20 || (c >= 0x7f && c < 0xa0))) continue;
        char encoded[U8_MAX_LENGTH];
        std::int32_t size = 0;
        U8_APPEND_UNSAFE(encoded, size, c);
        out.append(encoded, static_cast<std::size_t>(size));
    }
    return out;
}

}  // namespace orvane::text_input
