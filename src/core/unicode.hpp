#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::core::unicode {

// Removes leading and trailing characters with the White_Space property.
std::string trim(std::string_view text);

// Full Unicode lower-casing (root locale: "İ" -> "i̇", a final "Σ" -> "ς").
std::string to_lower(std::string_view text);

// Number of code points (an ideograph or an emoji counts 1). An ill-formed
// byte sequence counts as one.
std::size_t code_point_count(std::string_view text);

// The Alphabetic property (letters, letter numbers, combining vowel signs...).
bool is_alphabetic(char32_t c);

// General category Nd, Nl or No.
bool is_numeric(char32_t c);

// Well-formed UTF-8 (no surrogates, no over-long forms, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Decodes UTF-8; an ill-formed sequence becomes U+FFFD.
std::u32string to_u32(std::string_view text);

}  // namespace orvane::core::unicode
