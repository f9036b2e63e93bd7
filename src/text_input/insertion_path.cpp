#include "text_input/insertion_path.hpp"

#include <unicode/utf8.h>

#include <cstdint>

namespace orvane::text_input {

InsertionPath choose_insertion_path(std::string_view text) {
    if (text.empty()) return InsertionPath::Nothing;
    return text.size() < kPasteFromBytes ? InsertionPath::Type : InsertionPath::Paste;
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
