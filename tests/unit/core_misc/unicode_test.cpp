#include "core/unicode.hpp"

#include <gtest/gtest.h>

namespace u = orvane::core::unicode;

namespace {

TEST(Unicode, TrimByWhiteSpaceProperty) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"\u3000词条\u3000", "词条"},              // ideographic space
        {"\u00A0term\u00A0", "term"},              // no-break space
        {"\u200Bterm\u200B", "\u200Bterm\u200B"},  // zero-width space is not White_Space
        {" \t\r\n a  b \n", "a  b"},               // inner blanks stay
        {"\u2028x\u0085\u2003", "x"},
        {"\u00A0 \u3000", ""},
        {"", ""},
        {"\xff x \xff", "\xff x \xff"},  // ill-formed bytes are not white space
    };
    for (const auto& c : cases) EXPECT_EQ(u::trim(c.in), c.out) << c.in;
}

TEST(Unicode, FullLowerCasing) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"İ", "i\u0307"},  // capital I with dot: i + combining dot above
        {"Σ", "σ"},
        {"ΟΔΟΣ", "οδος"},  // final sigma
        {"ΣΑΣ ΣΑΣ", "σας σας"},
        {"Term", "term"},
        {"ÀÉÎ", "àéî"},
        {"中文 ABC", "中文 abc"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(u::to_lower(c.in), c.out) << c.in;
    EXPECT_EQ(u::to_lower(std::string(10000, 'A')),
              std::string(10000, 'a'));  // longer than any first guess
}

TEST(Unicode, CodePointCount) {
    EXPECT_EQ(u::code_point_count(""), 0u);
    EXPECT_EQ(u::code_point_count("abc"), 3u);
    EXPECT_EQ(u::code_point_count("中文词条"), 4u);
    EXPECT_EQ(u::code_point_count("😀"), 1u);
    EXPECT_EQ(u::code_point_count("👍🏽"), 2u);  // emoji + skin tone modifier
    EXPECT_EQ(u::code_point_count("e\u0301"), 2u);
    std::string term;
    for (int i = 0; i < 200; ++i) term += "字";
    EXPECT_EQ(u::code_point_count(term), 200u);
}

TEST(Unicode, LetterAndDigitClasses) {
    const struct {
        char32_t c;
        bool alphabetic, numeric;
    } cases[] = {
        {U'a', true, false},           {U'Z', true, false},      {U'é', true, false},
        {U'中', true, false},          {U'\u0915', true, false},  // Devanagari letter KA
        {U'\u093F', true, false},   // Devanagari vowel sign I (Mc, Alphabetic)
        {U'\u0301', false, false},  // combining acute accent
        {U'7', false, true},           {U'\u0967', false, true},  // Devanagari digit one (Nd)
        {U'\u2160', true, true},                                  // Roman numeral one (Nl)
        {U'\u00B2', false, true},                                 // superscript two (No)
        {U'\u00BD', false, true},                                 // vulgar fraction one half (No)
        {U'-', false, false},          {U'_', false, false},     {U' ', false, false},
        {U'\U0001F600', false, false},  // emoji
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u::is_alphabetic(c.c), c.alphabetic) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_EQ(u::is_numeric(c.c), c.numeric) << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(Unicode, Utf8ValidationAndDecoding) {
    EXPECT_TRUE(u::is_valid_utf8(""));
    EXPECT_TRUE(u::is_valid_utf8("abc 中文 😀"));
    EXPECT_TRUE(u::is_valid_utf8(std::string("a\0b", 3)));
    EXPECT_FALSE(u::is_valid_utf8("\x80"));
    EXPECT_FALSE(u::is_valid_utf8("\xe4\xb8"));          // truncated
    EXPECT_FALSE(u::is_valid_utf8("\xc0\x80"));          // over-long NUL
    EXPECT_FALSE(u::is_valid_utf8("\xed\xa0\x80"));      // surrogate
    EXPECT_FALSE(u::is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF

    EXPECT_EQ(u::to_u32("a中😀"), std::u32string(U"a中😀"));
    EXPECT_EQ(u::to_u32("a\xffz"), std::u32string(U"a\uFFFDz"));
}

}  // namespace
