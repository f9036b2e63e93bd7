/*
 * Runs one table of strings through debug_quoted and escape_controls, then checks debug_optional
 * separately. Both forms make control characters visible and turn invalid UTF-8 bytes into U+FFFD;
 * only the quoted form adds outer quotes and escapes quotes and backslashes.
 */
#include "core/text/escape.hpp"

#include <gtest/gtest.h>

namespace orvane::core::text {
namespace {

TEST(Escape, QuotedAndUnquotedForms) {
    struct Case {
        std::string in;
        std::string quoted;  // debug_quoted
        std::string bare;    // escape_controls
    };
    // The NUL row passes the length 6, since a plain literal would end at the NUL. The C1 row is
    // split because b and c would otherwise be read as more hex digits.
    const Case cases[] = {
        {"/home/a b/settings.json", R"("/home/a b/settings.json")", "/home/a b/settings.json"},
        {"say \"hi\"\\x", R"("say \"hi\"\\x")", "say \"hi\"\\x"},
        {"line\nbreak/词", R"("line\nbreak/词")", R"(line\nbreak/词)"},
        {std::string("t\tr\rz\0", 6), R"("t\tr\rz\0")", R"(t\tr\rz\0)"},
        {"\x1b[31mred\x7f\x01", R"("\u{1b}[31mred\u{7f}\u{1}")", R"(\u{1b}[31mred\u{7f}\u{1})"},
        // C1 controls (U+0085 next line, U+009B CSI) and bytes that are not UTF-8.
        {"a\xC2\x85"
         "b\xC2\x9B"
         "c",
         R"("a\u{85}b\u{9b}c")", R"(a\u{85}b\u{9b}c)"},
        {"ok \xFF\xC3!", "\"ok \xEF\xBF\xBD\xEF\xBF\xBD!\"", "ok \xEF\xBF\xBD\xEF\xBF\xBD!"},
        {"é😀\xC2\xA0", "\"é😀\xC2\xA0\"", "é😀\xC2\xA0"},
        {"", R"("")", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(debug_quoted(c.in), c.quoted);
        EXPECT_EQ(escape_controls(c.in), c.bare);
    }
    EXPECT_EQ(debug_optional(std::nullopt), "None");
    EXPECT_EQ(debug_optional(std::string("a\"\n")), R"(Some("a\"\n"))");
}

}  // namespace
}  // namespace orvane::core::text
