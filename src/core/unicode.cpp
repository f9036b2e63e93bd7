/*
 * Text functions walk UTF-8 with ICU's macros, which move the index past one sequence and yield a
 * negative code point for an ill-formed one. Each function decides for itself what that negative
 * value means: trimming stops, counting goes on, validation fails and decoding substitutes. Their
 * lengths pass through one check, so text above INT32_MAX bytes throws std::length_error instead
 * of wrapping to a wrong offset.
 */
#include "core/unicode.hpp"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace orvane::core::unicode {

namespace {

// A negative `c` marks ill-formed bytes; they are not white space, so trimming keeps them.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// ICU's offsets and lengths are int32_t.
int32_t icu_length(std::string_view s) {
    if (s.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
    return static_cast<int32_t>(s.size());
}

}  // namespace

std::string trim(std::string_view text) {
    const char* s = text.data();
    const int32_t length = icu_length(text);
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (!is_white_space(c)) break;
        // Moves only once the character is known to be white space, so `begin` ends on the first
        // one to keep.
        begin = next;
    }
    int32_t end = length;
    // The backward walk stops at `begin`, so text that is all white space gives an empty result.
    // For "  a " begin is 2 and end is 3, leaving "a".
    while (end > begin) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(s, begin, prev, c);
        if (!is_white_space(c)) break;
        end = prev;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string to_lower(std::string_view text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                             &ucasemap_close);
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    const int32_t length = icu_length(text);
    // Lower-casing can lengthen text: "İ" takes two bytes and its result three. Twenty of them
    // fill 40 bytes, get a buffer of 56 and need 60, which takes the second attempt below.
    std::string out(text.size() + 16, '\0');
    int32_t needed = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                          text.data(), length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // ICU returns at once when handed a failing status, so it must be cleared before the
        // retry. The overflowing call has already reported the exact size needed.
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(needed), '\0');
        needed = ucasemap_utf8ToLower(map.get(), out.data(), needed, text.data(), length, &status);
    }
    if (U_FAILURE(status)) throw std::runtime_error(u_errorName(status));
    // Cuts off the unused zero bytes of the first, roomier buffer.
    out.resize(static_cast<std::size_t>(needed));
    return out;
}

std::size_t code_point_count(std::string_view text) {
    const char* s = text.data();
    const int32_t length = icu_length(text);
    std::size_t count = 0;
    // U8_NEXT advances `i`; the loop header only counts the steps.
    for (int32_t i = 0; i < length; ++count) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
    }
    return count;
}

bool is_alphabetic(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool is_valid_utf8(std::string_view bytes) {
    const char* s = bytes.data();
    const int32_t length = icu_length(bytes);
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::u32string to_u32(std::string_view text) {
    const char* s = text.data();
    const int32_t length = icu_length(text);
    std::u32string out;
    // The byte count is an upper bound, since every decoded character consumes at least one byte.
    out.reserve(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace orvane::core::unicode
