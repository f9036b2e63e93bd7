#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "core/json/codec.hpp"
#include "core/json/error.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"

namespace orvane::core::json {

// Deepest nesting of arrays and objects that parse accepts (the reader's
// recursion limit: the 128th level fails).
inline constexpr int max_depth = 127;

// Strict JSON: exactly one value with optional white space around it; a byte
// order mark, trailing data, nesting beyond max_depth, invalid escapes and
// invalid UTF-8 in strings fail. Throws Error with " at line {} column {}".
Value parse(std::string_view text);

// A parsed nlohmann value as a Value without positions, so read errors carry no
// position suffix. Non-negative integers become UInt, as they do from text.
Value from_nlohmann(const nlohmann::json& j);
Value from_nlohmann(const nlohmann::ordered_json& j);

template <class T>
T read(const Value& v) {
    return Codec<T>::read(v);
}

// Parse and read; the error is the full Error text, position included.
template <class T>
core::Result<T> read_text(std::string_view text) {
    try {
        return Codec<T>::read(parse(text));
    } catch (const Error& e) {
        return core::Result<T>::failure(e.what());
    }
}

// Read from an already parsed value; the error text has no position.
template <class T>
core::Result<T> read_value(const nlohmann::json& j) {
    try {
        return Codec<T>::read(from_nlohmann(j));
    } catch (const Error& e) {
        return core::Result<T>::failure(e.what());
    }
}

}  // namespace orvane::core::json
