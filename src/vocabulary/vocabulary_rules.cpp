/*
 * Checks what users and callers supply for vocabulary entries and answers with a message in
 * Chinese when a rule is broken. Lengths are counted in code points, not bytes, so a Chinese
 * character counts as one although UTF-8 needs three bytes for it.
 */
#include "vocabulary/vocabulary_rules.hpp"

#include <fmt/format.h>

#include "core/unicode.hpp"

namespace orvane::vocabulary {

// The caller should store the returned text, not its input: the spaces are gone and the length was
// measured without them.
core::Result<std::string> check_term(std::string_view term) {
    std::string trimmed = core::unicode::trim(term);
    if (trimmed.empty()) return core::fail("词条不能为空");
    if (core::unicode::code_point_count(trimmed) > MAX_TERM_LENGTH) {
        return core::fail(fmt::format("词条长度不能超过{}字符", MAX_TERM_LENGTH));
    }
    return trimmed;
}

// An absent note passes. The note is not trimmed, so spaces around it count towards the limit.
core::Result<void> check_note(const std::optional<std::string>& note) {
    if (note && core::unicode::code_point_count(*note) > MAX_NOTE_LENGTH) {
        return core::fail(fmt::format("备注长度不能超过{}字符", MAX_NOTE_LENGTH));
    }
    return {};
}

// Case is ignored but spaces are not: "Name" matches, " name" does not.
core::Result<VocabularyCategory> parse_vocabulary_category(std::string_view text) {
    const std::string lowered = core::unicode::to_lower(text);
    for (auto c :
         {VocabularyCategory::Name, VocabularyCategory::Term, VocabularyCategory::Abbreviation,
          VocabularyCategory::Correction, VocabularyCategory::Phrase}) {
        if (lowered == category_name(c)) return c;
    }
    return core::fail(fmt::format("未知分类: {}", text));
}

// Only a verdict comes back; the trimmed ID is not returned.
core::Result<void> validate_entry_id(std::string_view id) {
    const std::string trimmed = core::unicode::trim(id);
    if (trimmed.empty()) return core::fail("ID不能为空");
    if (core::unicode::code_point_count(trimmed) > MAX_ID_LENGTH)
        return core::fail("ID长度不能超过100字符");
    for (char32_t c : core::unicode::to_u32(trimmed)) {
        const bool allowed = c == U'-' || c == U'_' || core::unicode::is_alphabetic(c) ||
                             core::unicode::is_numeric(c);
        if (!allowed) return core::fail("ID格式无效，只允许字母、数字、连字符和下划线");
    }
    return {};
}

}  // namespace orvane::vocabulary
