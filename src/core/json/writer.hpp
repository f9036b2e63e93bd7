#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/json/codec.hpp"

namespace orvane::core::json {

// Compact: no white space at all. Pretty: one member or element per line,
// two spaces of indentation per level, "key": value, `[]` and `{}` for empty
// containers, no newline after the last bracket. Strings are written as UTF-8;
// only `"`, `\` and control characters below U+0020 are escaped (\b \f \n \r \t,
// the others as \u00XX). Bytes that are not UTF-8 are written as U+FFFD.
// nlohmann::ordered_json keeps insertion (declaration) order; nlohmann::json
// sorts object keys, the rule for values assembled at run time.
std::string to_compact(const nlohmann::ordered_json& j);
std::string to_pretty(const nlohmann::ordered_json& j);
std::string to_compact(const nlohmann::json& j);
std::string to_pretty(const nlohmann::json& j);

template <class T>
std::string write_compact(const T& v) {
    return to_compact(Codec<T>::write(v));
}

template <class T>
std::string write_pretty(const T& v) {
    return to_pretty(Codec<T>::write(v));
}

}  // namespace orvane::core::json
