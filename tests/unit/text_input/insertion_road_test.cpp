// Which road a text takes into the focused window, from what the platform
// sees of it, and on which key the paste chord goes: decided without an X
// server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

// After the test framework: Xlib defines None and Bool as macros.
#include <X11/keysym.h>

#include "core/unicode.hpp"
#include "platform/linux/borrowed_keycodes.hpp"
#include "text_input/insertion_path.hpp"

namespace {

using orvane::platform::linux::KeyGroups;
using orvane::platform::linux::layout_key_for;
using orvane::text_input::choose_road;
using orvane::text_input::clean_text;
using orvane::text_input::paste_road_for;
using orvane::text_input::Road;
using orvane::text_input::TargetView;

constexpr Road kType = Road::Type;
constexpr Road kCtrlV = Road::PasteControlV;
constexpr Road kShiftIns = Road::PasteShiftInsert;

TEST(InsertionRoad, ChosenFromTheTextAndWhatIsSeenOfTheWindow) {
    struct Case {
        const char* text;
        const char* instance;
        const char* class_name;
        bool input_method;
        bool no_spare_keycode;
        Road road;
    };
    const Case cases[] = {
        // By UTF-8 bytes, not characters.
        {"", "text_target", "Text_target", false, false, Road::Nothing},
        {"", "xterm", "XTerm", true, true, Road::Nothing},
        {"a", "text_target", "Text_target", false, false, kType},
        {"hello", "text_target", "Text_target", false, false, kType},  // 5 bytes
        {"é", "text_target", "Text_target", false, false, kType},      // 2 bytes
        {"你", "text_target", "Text_target", false, false, kType},     // 3 bytes
        {"👍", "text_target", "Text_target", false, false, kType},      // 4 bytes, one character
        {"ab你", "text_target", "Text_target", false, false, kType},   // 5 bytes
        {"你好", "text_target", "Text_target", false, false, kCtrlV},  // 6 bytes, two characters
        {"abcdef", "text_target", "Text_target", false, false, kCtrlV},
        {"你好世界 hello world", "chromium", "Chromium", false, false, kCtrlV},
        {"ok好", "xterm", "XTerm", false, false, kType},
        {"你好世界 hello world", "xterm", "XTerm", false, false, kShiftIns},
        // A line break or a tab is never typed: a typed Return runs a shell's
        // command line, a paste goes through its bracketed paste.
        {"id\n", "xterm", "XTerm", false, false, kShiftIns},
        {"ls\r", "xterm", "XTerm", false, false, kShiftIns},
        {"a\tb", "xterm", "XTerm", false, false, kShiftIns},
        {"\n", "text_target", "Text_target", false, false, kCtrlV},
        {"a\tb", "text_target", "Text_target", false, false, kCtrlV},
        // An input method on the display would compose typed keys.
        {"ok好", "text_target", "Text_target", true, false, kCtrlV},
        {"ok.", "qt_text_target.py", "Qt_text_target.py", true, false, kCtrlV},
        {"ok", "emacs", "Emacs", true, false, kShiftIns},
        {"ok", "xterm", "XTerm", true, false, kShiftIns},
        // No keycode to carry a character: pasted instead of lost.
        {"ok好", "text_target", "Text_target", false, true, kCtrlV},
        {"é", "emacs", "Emacs", false, true, kShiftIns},
        // Editors whose Control+V is no paste: typed as elsewhere, pasted
        // with Shift+Insert.
        {"ok.", "emacs", "Emacs", false, false, kType},
        {"你好世界 hello world", "emacs", "Emacs", false, false, kShiftIns},
        // Vim's GUI has no paste key: typed at any length, where typing can.
        {"你好世界 hello world", "gvim", "Gvim", false, false, kType},
        {"ok.", "gvim", "Gvim", false, false, kType},
        {"你好世界 hello world", "gvim", "Gvim", true, false, kShiftIns},
        {"你好世界 hello world", "gvim", "Gvim", false, true, kShiftIns},
        {"line one\nline two", "gvim", "Gvim", false, false, kShiftIns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " into " + c.instance + "/" + c.class_name +
                     (c.input_method ? " with an input method" : "") +
                     (c.no_spare_keycode ? " without a spare keycode" : ""));
        const TargetView view{.instance = c.instance,
                              .class_name = c.class_name,
                              .input_method = c.input_method,
                              .no_spare_keycode = c.no_spare_keycode};
        EXPECT_EQ(choose_road(c.text, view), c.road);
    }
}

TEST(InsertionRoad, RoadFollowsTheCleanedText) {
    // 8 bytes given, 5 typed.
    EXPECT_EQ(choose_road(clean_text("o\x1b[2Jk"), {}), kType);
    EXPECT_EQ(choose_road(clean_text("\x1b\x1b"), {}), Road::Nothing);
    // A line break survives the cleaning, and so sends the text to the paste.
    EXPECT_EQ(choose_road(clean_text("id\x07\n"), {}), kCtrlV);
}

TEST(InsertionRoad, PasteKeyByWindowClass) {
    struct Case {
        const char* instance;
        const char* class_name;
        Road road;
    };
    const Case cases[] = {
        {"xterm", "XTerm", kShiftIns},
        {"xfce4-terminal", "Xfce4-terminal", kShiftIns},
        {"gnome-terminal-server", "Gnome-terminal", kShiftIns},
        {"urxvt", "URxvt", kShiftIns},
        {"", "kitty", kShiftIns},
        {"Alacritty", "", kShiftIns},
        {"st-256color", "st-256color", kShiftIns},
        {"konsole", "konsole", kShiftIns},
        {"emacs", "Emacs", kShiftIns},
        {"xemacs", "XEmacs", kShiftIns},
        {"gvim", "Gvim", kShiftIns},  // where it cannot type
        {"chromium", "Chromium", kCtrlV},
        {"Navigator", "firefox-esr", kCtrlV},
        {"text_target", "Text_target", kCtrlV},
        {"stellarium", "Stellarium", kCtrlV},
        {"evince", "Evince", kCtrlV},
        {"", "", kCtrlV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + "/" + c.class_name);
        EXPECT_EQ(paste_road_for(c.instance, c.class_name), c.road);
    }
}

TEST(InsertionRoad, ChromiumReadsThePasteChordByTheKeysPlace) {
    using orvane::text_input::paste_chord_by_key_place;
    EXPECT_TRUE(paste_chord_by_key_place("chromium", "Chromium"));
    EXPECT_TRUE(paste_chord_by_key_place("google-chrome", "Google-chrome"));
    EXPECT_TRUE(paste_chord_by_key_place("", "Chromium-browser"));
    EXPECT_FALSE(paste_chord_by_key_place("text_target", "Text_target"));
    EXPECT_FALSE(paste_chord_by_key_place("Navigator", "firefox-esr"));
    EXPECT_FALSE(paste_chord_by_key_place("", ""));
}

// What typing splits a text into: code points, each ill-formed sequence one
// U+FFFD that swallows nothing after it.
TEST(InsertionRoad, TypedTextIsSplitIntoCodePoints) {
    using orvane::core::unicode::to_u32;
    EXPECT_EQ(to_u32("aé你👍"), U"aé你👍");
    EXPECT_EQ(to_u32("a\x80"
                     "b"),
              U"a\uFFFDb");
    EXPECT_EQ(to_u32("\xE4\xBD"
                     "b"),
              U"\uFFFDb");
    EXPECT_EQ(to_u32("\xC0\xAF"
                     "c"),
              U"\uFFFD\uFFFDc");
    EXPECT_EQ(to_u32("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");  // a surrogate
    // The cleaned text is well-formed: its split is its characters.
    EXPECT_EQ(to_u32(clean_text("a\x80z")), U"a\uFFFDz");
}

constexpr unsigned long kCyrillicEm = XK_Cyrillic_em;  // "м", on the V key of ru

TEST(PasteChordKey, TheLayoutsOwnKeyInAnyGroupBeforeABorrowedOne) {
    // us,ru: keycode 55 gives v in group 1, м in group 2.
    const std::vector<KeyGroups> us_ru = {
        {38, {XK_a, XK_Cyrillic_ef}}, {55, {XK_v, kCyrillicEm}}, {118, {XK_Insert}}};
    // ru,us: the same key, groups the other way round.
    const std::vector<KeyGroups> ru_us = {{55, {kCyrillicEm, XK_v}}, {118, {XK_Insert}}};
    // ru alone: no group gives v.
    const std::vector<KeyGroups> ru = {{55, {kCyrillicEm}}, {118, {XK_Insert}}};
    // A layout whose v sits on another key in group 2 (the first group's wins
    // only when the group in use has none).
    const std::vector<KeyGroups> moved = {{55, {XK_v, XK_w}}, {60, {XK_period, XK_v}}};
    struct Case {
        const char* name;
        const std::vector<KeyGroups>* keys;
        int group;
        unsigned long keysym;
        unsigned char keycode;
    };
    const Case cases[] = {
        {"us,ru in group 1", &us_ru, 0, XK_v, 55},
        {"us,ru in group 2", &us_ru, 1, XK_v, 55},
        {"ru,us in group 1", &ru_us, 0, XK_v, 55},
        {"ru,us in group 2", &ru_us, 1, XK_v, 55},
        {"ru alone: borrowed", &ru, 0, XK_v, 0},
        {"Insert, one group for all", &us_ru, 1, XK_Insert, 118},
        {"moved, group 1", &moved, 0, XK_v, 55},
        {"moved, group 2", &moved, 1, XK_v, 60},
        {"nothing", &moved, 0, XK_Insert, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout_key_for(*c.keys, c.group, c.keysym), c.keycode);
    }
}

}  // namespace
