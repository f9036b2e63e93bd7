#pragma once

// The text form of a global shortcut, as the settings page writes it
// ("Control+Shift+F12", "Shift+!", "Alt+Space"), parsed into a description
// that names no keyboard layout and no windowing system: the desktop layer
// maps it to its own key codes when it registers the combination.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace orvane::platform {

// Modifier bits of a shortcut. Command and Meta are written for Super.
enum Modifier : std::uint8_t {
    ModControl = 1 << 0,
    ModShift = 1 << 1,
    ModAlt = 1 << 2,
    ModSuper = 1 << 3,
};

// Keys that have a name rather than a character.
enum class NamedKey : std::uint8_t {
    F1,  // F1..F24 are consecutive
    F24 = F1 + 23,
    Space,
    Enter,
    Tab,
    Escape,
    Backspace,
    Delete,
    Insert,
    Home,
    End,
    PageUp,
    PageDown,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
};

// The one non-modifier key of a shortcut: a named key, or the key that
// produces a character (a letter, kept in lower case; a digit; punctuation
// such as '!', which the layout maps to its own key).
struct ShortcutKey {
    bool named = false;
    NamedKey name = NamedKey::Space;  // when named
    char32_t character = 0;           // when not named

    bool operator==(const ShortcutKey&) const = default;
};

struct Shortcut {
    std::uint8_t modifiers = 0;
    ShortcutKey key;

    bool operator==(const Shortcut&) const = default;

    // A number that identifies the combination: modifiers in the high byte,
    // the key below (characters by code point, named keys above U+10FFFF).
    std::uint32_t id() const;
    // The canonical text: modifiers in the order Control, Shift, Alt, Super,
    // then the key ("Control+Shift+F12", "Shift+!", "Control+a").
    std::string text() const;
    // For log lines: the modifiers, the key and the id.
    std::string describe() const;
};

// The canonical name of a named key ("Space", "PageUp", "F12").
std::string_view key_name(NamedKey key);

// Parses "Modifier+...+Key". Parts are separated by '+' and trimmed of white
// space; names are matched without regard to case. Exactly one key is
// required. The failure is a short English reason, e.g.
// `unknown key name "Foo"`.
core::Result<Shortcut> parse_shortcut(std::string_view text);

}  // namespace orvane::platform
