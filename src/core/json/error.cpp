/*
 * Words the read failures and decides which place in the text they name. The fail_ functions build
 * a message, mostly with describe(), pick a position and throw an Error, which appends the
 * position to what() but keeps the bare message apart. Scalars are blamed at their end, containers
 * just before their bracket.
 */
#include "core/json/error.hpp"

#include <string>

#include "core/json/number_format.hpp"
#include "core/text/escape.hpp"

namespace orvane::core::json {

namespace {

std::string with_suffix(const std::string& message, Position p) {
    // Values that were not parsed from text have no place, so their message stays as it is.
    if (!p.known()) return message;
    return message + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

}  // namespace

// The base class is initialised first, so with_suffix() reads the message before it is moved into
// message_. Moving it earlier would leave what() without its text.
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
            return "string " + text::debug_quoted(v.as_string());
        case Value::Kind::Array:
            return "sequence";
        case Value::Kind::Object:
            return "map";
    }
    return "value";
}

Position position_before(const Value& v) {
    if (!v.start().known()) return Position{};
    // Start columns count from 1, so one less is the number of bytes before the value on its line:
    // 0 for a value that opens the line.
    return Position{v.start().line, v.start().column - 1};
}

Position rejection_position(const Value& v) {
    // With a text that starts with "[1]", a rejected array is reported at column 0; a rejected
    // "true" in the same place is reported at column 4.
    if (v.is_array() || v.is_object()) return position_before(v);
    return v.end();
}

void fail_invalid_type(const Value& found, std::string_view expected) {
    std::string msg = "invalid type: " + describe(found) + ", expected ";
    msg += expected;
    throw Error(std::move(msg), rejection_position(found));
}

// Used when the kind fits but the value does not: 300 read as u8 gives "invalid value: integer
// `300`, expected u8".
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
