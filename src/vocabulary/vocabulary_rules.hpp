#pragma once

// The checks the vocabulary commands share: term, note, id and category.
// Lengths count Unicode scalar values (an ideograph or an emoji counts one).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "vocabulary/vocabulary_records.hpp"

namespace orvane::vocabulary {

inline constexpr std::size_t MAX_TERM_LENGTH = 200;
inline constexpr std::size_t MAX_NOTE_LENGTH = 500;
inline constexpr std::size_t MAX_ID_LENGTH = 100;

// The term without surrounding White_Space, or "词条不能为空" /
// "词条长度不能超过200字符".
core::Result<std::string> check_term(std::string_view term);

// An absent note passes; a longer one than 500 characters (untrimmed) is
// refused with "备注长度不能超过500字符".
core::Result<void> check_note(const std::optional<std::string>& note);

// Case-insensitive by Unicode lower-casing, no trimming; "未知分类: {text}"
// with the text as received.
core::Result<VocabularyCategory> parse_vocabulary_category(std::string_view text);

// Trimmed: not empty, at most 100 characters, only letters and digits in the
// Unicode sense (Alphabetic, Nd/Nl/No), "-" and "_". The id itself is not
// changed: callers go on with it as received.
core::Result<void> validate_entry_id(std::string_view id);

}  // namespace orvane::vocabulary
