#include "core/json/error.hpp"

#include <string>

#include "core/json/number_format.hpp"
#include "core/json/utf8.hpp"

namespace orvane::core::json {

namespace {

std::string with_suffix(const std::string& message, Position p) {
    if (!p.known()) return message;
    return message + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

void append_hex(std::string& out, unsigned v) {
    static constexpr char hex[] = "0123456789abcdef";
    char buf[8];
    int n = 0;
    do {
        buf[n++] = hex[v & 0xF];
        v >>= 4;
    } while (v != 0);
    while (n > 0) out += buf[--n];
}

// A string quoted the way the reader's messages quote it: in double quotes,
// with \" \\ \t \r \n \0 and \u{..} for other control characters.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c >= 0x80) {
            std::size_t len = detail::utf8_sequence_length(p + i, n - i);
            if (len == 2 && c == 0xC2 && p[i + 1] <= 0x9F) {  // C1 control
                out += "\\u{";
                append_hex(out, p[i + 1]);
                out += '}';
            } else if (len == 0) {
                out += "\xEF\xBF\xBD";
                len = 1;
            } else {
                out.append(s, i, len);
            }
            i += len;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u{";
                    append_hex(out, c);
                    out += '}';
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

}  // namespace

Error::Error(std::string message, Position position)
    : std::runtime_error(with_suffix(message, position)),
      message_(std::move(message)),
      position_(position) {}

std::string describe(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return "null";
        case Value::Kind::Bool:
            return v.as_bool() ? "boolean `true`" : "boolean `false`";
        case Value::Kind::Int:
            return "integer `" + std::to_string(v.as_int()) + "`";
        case Value::Kind::UInt:
            return "integer `" + std::to_string(v.as_uint()) + "`";
        case Value::Kind::Float:
            return "floating point `" + display_float(v.as_float()) + "`";
        case Value::Kind::String:
            return "string " + quoted(v.as_string());
        case Value::Kind::Array:
            return "sequence";
        case Value::Kind::Object:
            return "map";
    }
    return "value";
}

Position position_before(const Value& v) {
    if (!v.start().known()) return Position{};
    return Position{v.start().line, v.start().column - 1};
}

Position rejection_position(const Value& v) {
    if (v.is_array() || v.is_object()) return position_before(v);
    return v.end();
}

void fail_invalid_type(const Value& found, std::string_view expected) {
    std::string msg = "invalid type: " + describe(found) + ", expected ";
    msg += expected;
    throw Error(std::move(msg), rejection_position(found));
}

void fail_invalid_value(const Value& found, std::string_view expected) {
    std::string msg = "invalid value: " + describe(found) + ", expected ";
    msg += expected;
    throw Error(std::move(msg), rejection_position(found));
}

void fail_invalid_length(std::size_t n, std::string_view expected, Position where) {
    std::string msg = "invalid length " + std::to_string(n) + ", expected ";
    msg += expected;
    throw Error(std::move(msg), where);
}

void fail_after(const Value& v, std::string message) { throw Error(std::move(message), v.end()); }

}  // namespace orvane::core::json
