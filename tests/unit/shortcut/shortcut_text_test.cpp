// The shortcut text parser: every form the settings page writes, and a clear
// reason for everything else.
#include <gtest/gtest.h>

#include <set>

#include "platform/global_shortcut.hpp"

namespace orvane::platform {
namespace {

// Checks parse_shortcut in both directions: accepted texts must yield one canonical spelling, and
// other texts must fail with an exact reason. Accepted pairs an input with the text() expected
// from its parsed shortcut. That text is then parsed again and must give an equal value, so the
// canonical form can replace the input without changing its meaning. Further tests cover the ids
// that tell shortcuts apart and the description text.
struct Accepted {
    std::string text;
    std::string canonical;
};

TEST(ShortcutText, AcceptsEveryFormOfTheSettingsPage) {
    // Canonical text puts modifiers in the order Control, Shift, Alt, Super and the key last,
    // whatever the input order. Command and Meta both become Super, and letters are lowered beyond
    // ASCII too: "Command+K" gives "Super+k" and "Alt+Ä" gives "Alt+ä".
    const std::vector<Accepted> cases = {
        {"Control+Space", "Control+Space"},
        {"Control+Shift+F12", "Control+Shift+F12"},
        {"Shift+!", "Shift+!"},
        {"Alt+Space", "Alt+Space"},
        {"Super+A", "Super+a"},
        {"Command+K", "Super+k"},
        {"Meta+k", "Super+k"},
        {"Control+a", "Control+a"},
        {"Control+7", "Control+7"},
        {"Control+/", "Control+/"},
        {"Control+Shift+?", "Control+Shift+?"},
        {"Alt+ü", "Alt+ü"},
        {"Alt+Ä", "Alt+ä"},
        {"F1", "F1"},
        {"Control+F24", "Control+F24"},
        {"Control+Enter", "Control+Enter"},
        {"Control+Tab", "Control+Tab"},
        {"Escape", "Escape"},
        {"Control+Backspace", "Control+Backspace"},
        {"Control+Delete", "Control+Delete"},
        {"Control+Insert", "Control+Insert"},
        {"Control+Home", "Control+Home"},
        {"Control+End", "Control+End"},
        {"Control+PageUp", "Control+PageUp"},
        {"Control+PageDown", "Control+PageDown"},
        {"Alt+ArrowUp", "Alt+ArrowUp"},
        {"Alt+ArrowDown", "Alt+ArrowDown"},
        {"Alt+ArrowLeft", "Alt+ArrowLeft"},
        {"Alt+ArrowRight", "Alt+ArrowRight"},
        // Names in any case, parts trimmed, modifiers in any order, repeated ones once.
        {"control+space", "Control+Space"},
        {"CONTROL+SHIFT+f12", "Control+Shift+F12"},
        {"pageup", "PageUp"},
        {"aRrOwLeft", "ArrowLeft"},
        {"  Control + Space  ", "Control+Space"},
        {"Shift+Control+Alt+Super+Space", "Control+Shift+Alt+Super+Space"},
        {"Space+Control", "Control+Space"},
        {"Control+Control+Space", "Control+Space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_shortcut(c.text);
        // Has to be fatal, because the next lines read value(), which a refused text does not
        // have.
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(parsed.value().text(), c.canonical);
        // Parsing the canonical text must change nothing further: "Super+k", made from
        // "Command+K", parses to the same shortcut.
        EXPECT_EQ(parse_shortcut(parsed.value().text()).value(), parsed.value());
    }
}

TEST(ShortcutText, FunctionKeysAreAllNamedAndIdsAreDistinct) {
    std::set<std::uint32_t> ids;
    // F1 to F24 is the whole accepted range; F0 and F25 are among the refused texts below.
    for (int n = 1; n <= 24; ++n) {
        const auto parsed = parse_shortcut("Control+F" + std::to_string(n));
        ASSERT_TRUE(parsed.ok()) << n;
        // The flag tells a named key from a character key, which keeps F1 apart from the plain
        // letter in "Control+F".
        EXPECT_TRUE(parsed.value().key.named);
        EXPECT_EQ(key_name(parsed.value().key.name), "F" + std::to_string(n));
        ids.insert(parsed.value().id());
    }
    // Adds the likely collisions: one key under different modifiers or none, and the letter F
    // beside the function keys.
    for (const char* text : {"Control+Space", "Shift+Space", "Space", "Control+a", "Control+F"})
        ids.insert(parse_shortcut(text).value().id());
    // 24 function keys plus these 5 texts. The set drops duplicates, so two equal ids would make
    // the count fall short.
    EXPECT_EQ(ids.size(), 29u);
    EXPECT_EQ(parse_shortcut("Control+A").value().id(), parse_shortcut("control+a").value().id());
}

TEST(ShortcutText, DescribesModifiersKeyAndId) {
    const auto parsed = parse_shortcut("Control+Shift+F12").value();
    // The id is read back from the parsed value, so the test fixes where it appears in the text
    // but not its number.
    EXPECT_EQ(parsed.describe(), "Control+Shift+F12 (modifiers: Control+Shift, key: F12, id: " +
                                     std::to_string(parsed.id()) + ")");
    // "Space (" takes 7 characters, so the modifier part has to start at offset 7.
    EXPECT_EQ(parse_shortcut("Space").value().describe().find("modifiers: none"), 7u);
}

TEST(ShortcutText, RefusesAnythingElseWithItsReason) {
    // An empty part or a missing key quotes the whole text, while an unknown name quotes just that
    // part, as it was typed: "Control+A+B" reports "A" and "B", not the lowered letters. The last
    // two cases are a control character and a byte that is not valid UTF-8; both must be refused
    // like any unknown name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "the shortcut is empty"},
        {" \t\u3000", "the shortcut is empty"},
        {"Control+", "empty key name in \"Control+\""},
        {"+Space", "empty key name in \"+Space\""},
        {"Control++Space", "empty key name in \"Control++Space\""},
        {"Control+ +Space", "empty key name in \"Control+ +Space\""},
        {"Control+Foo", "unknown key name \"Foo\""},
        {"Ctrl+Space", "unknown key name \"Ctrl\""},
        {"Control+F25", "unknown key name \"F25\""},
        {"Control+F0", "unknown key name \"F0\""},
        {"Control+Up", "unknown key name \"Up\""},
        // "Fn" and a lower-case "fn" mean nothing to the desktop service.
        {"Fn", "unknown key name \"Fn\""},
        {"fn+Control+Space", "unknown key name \"fn\""},
        {"Control+Shift", "no key besides the modifiers in \"Control+Shift\""},
        {"Control+A+B", "more than one key: \"A\" and \"B\""},
        {"Control+Space+Enter", "more than one key: \"Space\" and \"Enter\""},
        {"Control+\x7f", "unknown key name \"\x7f\""},
        {"Control+\xff", "unknown key name \"\xff\""},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = parse_shortcut(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), reason);
    }
}

}  // namespace
}  // namespace orvane::platform
