/*
 * Table-driven checks of the input rules for vocabulary terms, notes, categories and entry ids.
 * Rows pass through one rule function at a time, and the loops compare the accepted value or the
 * exact error text, so a changed message fails here as surely as a changed limit. The rules differ
 * on surrounding blanks: a term is stored trimmed, an id is trimmed for its check, while a note
 * and a category are judged as they come. Lengths count characters, not bytes, which the
 * multi-byte rows at each limit pin down.
 */
#include <gtest/gtest.h>

#include <string>

#include "vocabulary/vocabulary_rules.hpp"

namespace orvane::vocabulary {
namespace {

// Appends whole strings, so one unit may be a multi-byte character: repeat("字", 200) is 200
// characters but 600 bytes in UTF-8. An n of 0 gives an empty string.
std::string repeat(const std::string& unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

struct TermCase {
    std::string term;
    // The trimmed term when ok is true, the full error text when it is false, so a single
    // comparison serves both outcomes.
    std::string stored_or_error;
    bool ok;
};

TEST(VocabularyRules, TermTrimsAndCountsCharacters) {
    const std::string too_long = "词条长度不能超过200字符";
    const TermCase cases[] = {
        {"", "词条不能为空", false},
        {"   ", "词条不能为空", false},
        // White_Space beyond ASCII: ideographic space, no-break space, line separator.
        {"\u3000\u00a0\u2028\t\n", "词条不能为空", false},
        {"  abc  ", "abc", true},
        {"\u3000术语\u00a0", "术语", true},
        {"a  b", "a  b", true},  // inner blanks stay
        {repeat("a", 200), repeat("a", 200), true},
        {repeat("a", 201), too_long, false},
        {repeat("字", 200), repeat("字", 200), true},
        {repeat("字", 201), too_long, false},
        {repeat("😀", 200), repeat("😀", 200), true},
        {repeat("😀", 201), too_long, false},
        // Length is judged after trimming.
        {"  " + repeat("字", 200) + "  ", repeat("字", 200), true},
    };
    for (const auto& c : cases) {
        auto r = check_term(c.term);
        // A mismatch here ends the whole test, so later rows are not run.
        ASSERT_EQ(r.ok(), c.ok) << c.term;
        EXPECT_EQ(r.ok() ? r.value() : r.error(), c.stored_or_error) << c.term;
    }
}

TEST(VocabularyRules, NoteIsMeasuredUntrimmed) {
    const std::string too_long = "备注长度不能超过500字符";
    EXPECT_TRUE(check_note(std::nullopt).ok());
    EXPECT_TRUE(check_note(std::string()).ok());
    EXPECT_TRUE(check_note(repeat(" ", 500)).ok());
    EXPECT_TRUE(check_note(repeat("备", 500)).ok());
    // 500 emoji take 2000 bytes in UTF-8 and 1000 units in UTF-16, so this passes only if whole
    // characters are counted.
    EXPECT_TRUE(check_note(repeat("😀", 500)).ok());
    EXPECT_EQ(check_note(repeat("备", 501)).error(), too_long);
    // 499 + 2 = 501 characters; a trimmed count would be 499 and would pass.
    EXPECT_EQ(check_note(repeat("x", 499) + "  ").error(), too_long);  // blanks count
    EXPECT_EQ(check_note(repeat("😀", 501)).error(), too_long);
}

TEST(VocabularyRules, CategoryIsCaseInsensitiveWithoutTrimming) {
    struct Case {
        std::string text;
        // Empty means that the text must be rejected.
        std::optional<VocabularyCategory> category;
    };
    const Case cases[] = {
        {"name", VocabularyCategory::Name},
        {"NAME", VocabularyCategory::Name},
        {"Name", VocabularyCategory::Name},
        {"term", VocabularyCategory::Term},
        {"ABBREVIATION", VocabularyCategory::Abbreviation},
        {"Correction", VocabularyCategory::Correction},
        {"pHrAsE", VocabularyCategory::Phrase},
        {"names", std::nullopt},
        {" name", std::nullopt},
        {"name ", std::nullopt},
        {"", std::nullopt},
        {"categories", std::nullopt},
        {"ＮＡＭＥ", std::nullopt},  // full-width letters lower to full-width
    };
    for (const auto& c : cases) {
        auto r = parse_vocabulary_category(c.text);
        if (c.category) {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(r.value(), *c.category) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            // Blanks and letter case come back unchanged, so " name" yields two spaces after the
            // colon.
            EXPECT_EQ(r.error(), "未知分类: " + c.text);  // the text as received
        }
    }
}

TEST(VocabularyRules, IdAllowsUnicodeLettersAndDigitsHyphenUnderscore) {
    const std::string bad_format = "ID格式无效，只允许字母、数字、连字符和下划线";
    struct Case {
        std::string id;
        std::string error;  // empty = passes
    };
    // Numbers of the classes Nd, Nl and No all pass, but a combining mark passes only if it is
    // Alphabetic. That is why the precomposed "é" is accepted while "a" followed by U+0301 is not.
    // The length limit is inclusive: 100 characters pass, 101 fail.
    const Case cases[] = {
        {"abc-DEF_123", ""},
        {"550e8400-e29b-41d4-a716-446655440000", ""},
        {"中文词条ab", ""},
        {"привет", ""},    // Cyrillic
        {"مرحبا", ""},     // Arabic
        {"Ελληνικά", ""},  // Greek
        {"कि", ""},        // Devanagari letter + combining vowel sign (Mc, Alphabetic)
        {"ไทย", ""},       // Thai
        {"½²", ""},        // No digits
        {"Ⅻ〇", ""},       // Nl letter numbers
        {"①", ""},         // No, not alphabetic
        {"٣٤", ""},        // Arabic-Indic Nd digits
        {"é", ""},         // precomposed accented letter
        {"  abc  ", ""},   // surrounding blanks are trimmed for the check
        {"", "ID不能为空"},
        {"  ", "ID不能为空"},
        {"\u3000", "ID不能为空"},
        {std::string(100, 'a'), ""},
        {std::string(101, 'a'), "ID长度不能超过100字符"},
        {repeat("字", 101), "ID长度不能超过100字符"},
        {"a b", bad_format},
        {"a/b", bad_format},
        {"a.b", bad_format},
        {"a:b", bad_format},
        {"😀", bad_format},         // an emoji is no letter
        {"a\u0301", bad_format},   // combining acute accent (Mn, not Alphabetic)
        {"a\u200db", bad_format},  // zero-width joiner
        {"../x", bad_format},
    };
    for (const auto& c : cases) {
        auto r = validate_entry_id(c.id);
        if (c.error.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a passing result.
            EXPECT_TRUE(r.ok()) << c.id << ": " << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << c.id;
            EXPECT_EQ(r.error(), c.error) << c.id;
        }
    }
}

}  // namespace
}  // namespace orvane::vocabulary
