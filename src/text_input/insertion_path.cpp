#include "text_input/insertion_path.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>

namespace orvane::text_input {

InsertionPath choose_insertion_path(std::string_view text) {
    if (text.empty()) return InsertionPath::Nothing;
    return text.size() < kPasteFromBytes ? InsertionPath::Type : InsertionPath::Paste;
}

namespace {

// Terminals whose names do not contain "term".
constexpr std::array<std::string_view, 13> kTerminalNames = {
    "urxvt", "rxvt",  "kitty", "alacritty", "konsole", "st",  "st-256color",
    "tilix", "guake", "tilda", "sakura",    "yakuake", "foot"};

bool names_a_terminal(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower.find("term") != std::string::npos) return true;
    return std::find(kTerminalNames.begin(), kTerminalNames.end(), lower) != kTerminalNames.end();
}

}  // namespace

PasteKeys paste_keys_for(std::string_view instance, std::string_view class_name) {
    return names_a_terminal(instance) || names_a_terminal(class_name) ? PasteKeys::ShiftInsert
                                                                      : PasteKeys::ControlV;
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

std::u32string split_code_points(std::string_view text) {
    std::u32string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        out.push_back(static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace orvane::text_input
