// What a text is cleaned to and which keysym types each character: pieces of
// insertion that need no display (the road is in insertion_road_test.cpp).
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/linux/keyboard_xtest.hpp"
#include "text_input/insertion_path.hpp"

namespace {

using orvane::platform::linux::keysyms_for_text;
using orvane::text_input::clean_text;

TEST(InsertionPath, CleanedTextKeepsTabsAndLineBreaksOnly) {
    struct Case {
        std::string given;
        std::string cleaned;
    };
    const Case cases[] = {
        {"ok", "ok"},
        {"a\tb\nc\r\nd", "a\tb\nc\r\nd"},
        {"\x1b[31mred\x1b[0m", "[31mred[0m"},
        {std::string("before\0after", 12), "beforeafter"},
        {"\x01\x07\x08\x0b\x0c\x1f\x7f", ""},
        // C1 controls (U+0080 to U+009F) go; U+00A0 and beyond stay.
        {"a\xc2\x80\xc2\x9f\xc2\xa0你", "a\xc2\xa0你"},
        {"\xe2\x80\xa8", "\xe2\x80\xa8"},  // U+2028 is no control character
        // Ill-formed bytes become U+FFFD, as typing reads them.
        {"a\x80z", "a\xef\xbf\xbdz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cleaned);
        EXPECT_EQ(clean_text(c.given), c.cleaned);
    }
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
        // Control characters would type nothing sensible, and a typed Return
        // or Tab is a key, not a character (texts holding them are pasted):
        // left out.
        {U"a\nb", {XK_a, XK_b}},
        {U"a\r\nb\rc", {XK_a, XK_b, XK_c}},
        {U"\tx", {XK_x}},
        {U"\x01"
         "a\x7F\x85",
         {XK_a}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keysyms_for_text(c.text), c.keysyms);
    }
}

}  // namespace
