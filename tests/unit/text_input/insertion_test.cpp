// Which path a text takes, how it is split into characters and which keysym
// types each character: the pieces of insertion that need no display.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/linux/keyboard_xtest.hpp"
#include "text_input/insertion_path.hpp"

namespace {

using orvane::platform::linux::keysyms_for_text;
using orvane::text_input::choose_insertion_path;
using orvane::text_input::clean_text;
using orvane::text_input::InsertionPath;
using orvane::text_input::paste_keys_for;
using orvane::text_input::PasteKeys;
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

TEST(InsertionPath, TerminalsArePastedIntoWithShiftInsert) {
    struct Case {
        const char* instance;
        const char* class_name;
        PasteKeys keys;
    };
    const Case cases[] = {
        {"xterm", "XTerm", PasteKeys::ShiftInsert},
        {"xfce4-terminal", "Xfce4-terminal", PasteKeys::ShiftInsert},
        {"gnome-terminal-server", "Gnome-terminal", PasteKeys::ShiftInsert},
        {"urxvt", "URxvt", PasteKeys::ShiftInsert},
        {"", "kitty", PasteKeys::ShiftInsert},
        {"Alacritty", "", PasteKeys::ShiftInsert},
        {"st-256color", "st-256color", PasteKeys::ShiftInsert},
        {"konsole", "konsole", PasteKeys::ShiftInsert},
        {"chromium", "Chromium", PasteKeys::ControlV},
        {"text_target", "Text_target", PasteKeys::ControlV},
        {"stellarium", "Stellarium", PasteKeys::ControlV},
        {"", "", PasteKeys::ControlV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + "/" + c.class_name);
        EXPECT_EQ(paste_keys_for(c.instance, c.class_name), c.keys);
    }
}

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
    // The path follows the cleaned length: 8 bytes given, 5 typed.
    EXPECT_EQ(choose_insertion_path(clean_text("o\x1b[2Jk")), InsertionPath::Type);
    EXPECT_EQ(choose_insertion_path(clean_text("\x1b\x1b")), InsertionPath::Nothing);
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
