/*
 * A single left-to-right pass does all the escaping, and the other functions only choose the quote
 * flag and wrap the result. The pass leaves unchanged bytes where they are and remembers where
 * their run began. On a byte that needs replacing, it copies the run so far, appends the
 * replacement and starts a new run behind it.
 */
#include "core/text/escape.hpp"

#include "core/json/utf8.hpp"

namespace orvane::core::text {

namespace {

void append_code(std::string& out, unsigned c) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u{";
    if (c >= 0x10) out += hex[(c >> 4) & 0xF];
    out += hex[c & 0xF];
    out += '}';
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, bool quote) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t plain = 0;  // start of the run copied unchanged
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            const std::size_t len = json::detail::utf8_sequence_length(p + i, n - i);
            if (len == 2 && c == 0xC2 && p[i + 1] <= 0x9F) {  // C1 control
                out.append(text, plain, i - plain);
                append_code(out, p[i + 1]);
            } else if (len == 0) {
                // Only one byte is skipped, so a valid character right behind a bad byte is still
                // recognised.
                out.append(text, plain, i - plain);
                out += "\xEF\xBF\xBD";
                plain = i += 1;
                continue;
            } else {
                i += len;
                continue;
            }
            plain = i += len;
            continue;
        }
        const char* escape = nullptr;
        switch (c) {
            case '\t':
                escape = "\\t";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\0':
                escape = "\\0";
                break;
            case '"':
                // Without `quote` the null escape sends the character down the unchanged path
                // below, as it is no control.
                escape = quote ? "\\\"" : nullptr;
                break;
            case '\\':
                escape = quote ? "\\\\" : nullptr;
                break;
            default:
                break;
        }
        const bool control = c < 0x20 || c == 0x7F;
        if (escape == nullptr && !control) {
            ++i;
            continue;
        }
        out.append(text, plain, i - plain);
        if (escape != nullptr) {
            out += escape;
        } else {
            append_code(out, c);
        }
        plain = ++i;
    }
    // Copies what follows the last replacement, or the whole text when nothing was replaced.
    out.append(text, plain, n - plain);
}

std::string debug_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    append_escaped(out, text, true);
    out += '"';
    return out;
}

std::string debug_optional(const std::optional<std::string>& text) {
    return text ? "Some(" + debug_quoted(*text) + ")" : "None";
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, false);
    return out;
}

}  // namespace orvane::core::text
