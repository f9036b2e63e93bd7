#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace orvane::core::json {

// A parse or read failure. what() is the full text: the message, followed by
// " at line {} column {}" when the failure has a place in the text.
class Error : public std::runtime_error {
  public:
    Error(std::string message, Position position);
    explicit Error(std::string message) : Error(std::move(message), Position{}) {}

    // The message without the position suffix.
    const std::string& message() const { return message_; }
    const Position& position() const { return position_; }

  private:
    std::string message_;
    Position position_;
};

// What a reader says about a value it did not expect, e.g. `string "x"`,
// "integer `5`", "floating point `1.5`", "null", "sequence", "map".
std::string describe(const Value& found);

// The place where a reader stands when it rejects `v` by its kind: after the
// value for null, booleans, numbers and strings; before the opening bracket for
// arrays and objects (they are judged by their first byte).
Position rejection_position(const Value& v);

// Where a reader stands just before `v` (the byte ahead of its first byte).
Position position_before(const Value& v);

// "invalid type: {found}, expected {expected}" at rejection_position(found).
[[noreturn]] void fail_invalid_type(const Value& found, std::string_view expected);
// "invalid value: {found}, expected {expected}" after the value.
[[noreturn]] void fail_invalid_value(const Value& found, std::string_view expected);
// "invalid length {n}, expected {expected}" at `where`.
[[noreturn]] void fail_invalid_length(std::size_t n, std::string_view expected, Position where);
// Any other message, positioned after `v` (for checks a record makes itself).
[[noreturn]] void fail_after(const Value& v, std::string message);

}  // namespace orvane::core::json
