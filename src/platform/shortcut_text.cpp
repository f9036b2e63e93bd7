/*
 * Converts between shortcut text such as "Control+Shift+a" and a modifier mask plus one key.
 * parse_shortcut splits at each plus sign and tries a part as a modifier, then as a named key,
 * then as a single character. Shortcut::text writes the parts back in one fixed order and
 * spelling, and Shortcut::id packs the same combination into a number. The name tables serve both
 * directions, so their order has to agree with NamedKey.
 */
#include "platform/shortcut_text.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/unicode.hpp"

namespace orvane::platform {
namespace {

struct ModifierName {
    std::string_view name;  // lower case
    std::uint8_t bit;
};

// Several names may share a bit: "command" and "meta" both parse as ModSuper and are written back
// as "Super".
constexpr std::array<ModifierName, 6> modifier_names{{
    {"control", ModControl},
    {"shift", ModShift},
    {"alt", ModAlt},
    {"super", ModSuper},
    {"command", ModSuper},
    {"meta", ModSuper},
}};

// Follows the 24 function keys in NamedKey's numbering, so Space is value 24 and ArrowRight 38. A
// key added to the enum needs its name at the matching place.
constexpr std::array<std::string_view, 15> other_key_names{
    "Space", "Enter",  "Tab",      "Escape",  "Backspace", "Delete",    "Insert",    "Home",
    "End",   "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"};

constexpr std::array<std::string_view, 24> function_key_names{
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};

// One past the last Unicode code point, 0x10FFFF, so a named key's code cannot equal a
// character's.
constexpr std::uint32_t named_key_base = 0x110000;

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::uint8_t> modifier_bit(std::string_view lower) {
    for (const auto& m : modifier_names)
        if (m.name == lower) return m.bit;
    return std::nullopt;
}

std::optional<NamedKey> named_key(std::string_view lower) {
    // Compares with the names key_name() gives, up to ArrowRight, which therefore has to stay the
    // last enumerator.
    for (std::size_t i = 0; i <= static_cast<std::size_t>(NamedKey::ArrowRight); ++i) {
        const auto key = static_cast<NamedKey>(i);
        if (ascii_lower(key_name(key)) == lower) return key;
    }
    return std::nullopt;
}

// One printable character stands for the key that produces it; letters are
// kept in lower case so "Control+A" and "Control+a" are one combination.
std::optional<char32_t> character_key(std::string_view part) {
    if (!core::unicode::is_valid_utf8(part)) return std::nullopt;
    const std::u32string chars = core::unicode::to_u32(part);
    if (chars.size() != 1) return std::nullopt;
    const char32_t c = chars[0];
    // Control characters, DEL and the 0x80 to 0x9f range are not printable.
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return std::nullopt;
    const std::u32string lower = core::unicode::to_u32(core::unicode::to_lower(part));
    // A character whose lower case is more than one code point is kept as typed.
    return lower.size() == 1 ? lower[0] : c;
}

// Puts the high bits in the lead byte and six bits in each following one: U+00E9 becomes 0xc3
// 0xa9. The caller must pass a valid code point, as none is refused here.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

std::string key_text(const ShortcutKey& key) {
    if (key.named) return std::string(key_name(key.name));
    std::string out;
    append_utf8(out, key.character);
    return out;
}

std::string modifiers_text(std::uint8_t modifiers) {
    // The order here, not the typed one, decides the output: "alt+control+a" comes back as
    // "Control+Alt+a".
    static constexpr std::array<std::pair<std::uint8_t, std::string_view>, 4> order{
        {{ModControl, "Control"}, {ModShift, "Shift"}, {ModAlt, "Alt"}, {ModSuper, "Super"}}};
    std::string out;
    for (const auto& [bit, name] : order) {
        if (!(modifiers & bit)) continue;
        if (!out.empty()) out += '+';
        out += name;
    }
    return out;
}

}  // namespace

std::string_view key_name(NamedKey key) {
    const auto index = static_cast<std::size_t>(key);
    if (index < function_key_names.size()) return function_key_names[index];
    return other_key_names[index - function_key_names.size()];
}

std::uint32_t Shortcut::id() const {
    const std::uint32_t code = key.named ? named_key_base + static_cast<std::uint32_t>(key.name)
                                         : static_cast<std::uint32_t>(key.character);
    // The modifiers take the top eight bits and the key code the lower 24, where even the largest
    // named code, 0x110026, fits. Modifiers 0x05 with "a" (0x61) give 0x05000061.
    return (static_cast<std::uint32_t>(modifiers) << 24) | code;
}

std::string Shortcut::text() const {
    std::string out = modifiers_text(modifiers);
    if (!out.empty()) out += '+';
    return out + key_text(key);
}

std::string Shortcut::describe() const {
    const std::string mods = modifiers_text(modifiers);
    return fmt::format("{} (modifiers: {}, key: {}, id: {})", text(), mods.empty() ? "none" : mods,
                       key_text(key), id());
}

core::Result<Shortcut> parse_shortcut(std::string_view text) {
    const std::string whole = core::unicode::trim(text);
    if (whole.empty()) return core::fail("the shortcut is empty");

    Shortcut shortcut;
    std::optional<std::string> key_part;
    std::size_t start = 0;
    while (true) {
        // In "Control + a" the plus is at 8, so the first part is "Control " and the next search
        // starts at 9; finding no other plus, it takes the rest. Since a plus separates parts, it
        // cannot itself be the key: "Control++" fails with an empty name.
        const std::size_t plus = whole.find('+', start);
        const std::string_view raw = std::string_view(whole).substr(
            start, plus == std::string::npos ? std::string::npos : plus - start);
        const std::string part = core::unicode::trim(raw);
        if (part.empty()) return core::fail(fmt::format("empty key name in \"{}\"", whole));

        const std::string lower = ascii_lower(part);
        if (const auto bit = modifier_bit(lower)) {
            // Repeating a modifier changes nothing, and modifiers may also come after the key.
            shortcut.modifiers |= *bit;
        } else {
            ShortcutKey key;
            if (const auto named = named_key(lower)) {
                key.named = true;
                key.name = *named;
            } else if (const auto c = character_key(part)) {
                key.character = *c;
            } else {
                return core::fail(fmt::format("unknown key name \"{}\"", part));
            }
            // Even the same key given twice is refused.
            if (key_part)
                return core::fail(
                    fmt::format("more than one key: \"{}\" and \"{}\"", *key_part, part));
            key_part = part;
            shortcut.key = key;
        }
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    if (!key_part) return core::fail(fmt::format("no key besides the modifiers in \"{}\"", whole));
    return shortcut;
}

}  // namespace orvane::platform
