#include "text_input/insertion_path.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace orvane::text_input {

InsertionPath choose_insertion_path(std::string_view text) {
    if (text.empty()) return InsertionPath::Nothing;
    return text.size() < kPasteFromBytes ? InsertionPath::Type : InsertionPath::Paste;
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
