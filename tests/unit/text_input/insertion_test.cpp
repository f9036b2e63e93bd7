// Which path a text takes, how it is split into characters and which keysym
// types each character: the pieces of insertion that need no display.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/linux/keyboard_xtest.hpp"
#include "text_input/insertion_path.hpp"

namespace {

using orvane::platform::linux::keysyms_for_text;
using orvane::text_input::choose_insertion_path;
using orvane::text_input::InsertionPath;
using orvane::text_input::split_code_points;

TEST(InsertionPath, ChosenByUtf8BytesNotCharacters) {
    struct Case {
        const char* text;
        InsertionPath path;
    };
    const Case cases[] = {
        {"", InsertionPath::Nothing},
        {"a", InsertionPath::Type},
        {"hello", InsertionPath::Type},    // 5 bytes
        {"é", InsertionPath::Type},        // 2 bytes
        {"你", InsertionPath::Type},       // 3 bytes
        {"👍", InsertionPath::Type},        // 4 bytes, one character
        {"ab你", InsertionPath::Type},     // 5 bytes
        {"你好", InsertionPath::Paste},    // 6 bytes, two characters
        {"abcdef", InsertionPath::Paste},  // 6 bytes
        {"你好世界 hello world", InsertionPath::Paste},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(choose_insertion_path(c.text), c.path);
    }
}

TEST(InsertionPath, SplitsCodePointsAndReplacesIllFormedBytes) {
    EXPECT_EQ(split_code_points("aé你👍"), U"aé你👍");
    // A stray continuation byte, a truncated sequence and an overlong form
    // each become one U+FFFD without swallowing what follows.
    EXPECT_EQ(split_code_points("a\x80"
                                "b"),
              U"a\uFFFDb");
    EXPECT_EQ(split_code_points("\xE4\xBD"
                                "b"),
              U"\uFFFDb");
    EXPECT_EQ(split_code_points("\xC0\xAF"
                                "c"),
              U"\uFFFD\uFFFDc");
    EXPECT_EQ(split_code_points("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");  // a surrogate
}

TEST(KeysymChoice, NamedKeysymsForLatin1UnicodeKeysymsForTheRest) {
    struct Case {
        std::u32string text;
        std::vector<unsigned long> keysyms;
    };
    const Case cases[] = {
        {U"aZ~", {XK_a, XK_Z, XK_asciitilde}},
        {U"é¿\u00A0", {XK_eacute, XK_questiondown, XK_nobreakspace}},
        {U"你", {0x1004F60}},
        {U"👍", {0x101F44D}},  // beyond the 16-bit plane: still one keysym
        {U"Ж€", {0x1000416, 0x10020AC}},
        {U"a\nb", {XK_a, XK_Return, XK_b}},
        {U"a\r\nb\rc", {XK_a, XK_Return, XK_b, XK_Return, XK_c}},
        {U"\tx", {XK_Tab, XK_x}},
        // Other control characters would type nothing sensible: left out.
        {U"\x01"
         "a\x7F\x85",
         {XK_a}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keysyms_for_text(c.text), c.keysyms);
    }
}

}  // namespace
