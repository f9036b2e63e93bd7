#pragma once

// Mapping of records (plain structs) to JSON objects, in the reader's rules:
//
//   template <> struct Codec<AppSettings> {
//       static AppSettings read(const Value& v) {
//           AppSettings s;   // defaults already in place
//           read_struct(v, "AppSettings", {
//               required("server_url", s.server_url),
//               defaulted("show_in_dock", s.show_in_dock),
//               optional("input_device", s.input_device),
//           });
//           return s;
//       }
//       static nlohmann::ordered_json write(const AppSettings& s);  // declaration order
//   };
//
// Fields are listed once, in declaration order:
//   required(name, field)   the key must be present; null only if the field's
//                           type accepts it.
//   optional(name, opt)     a std::optional: missing or null -> absent. In the
//                           positional (array) form of read_struct_or_array
//                           its element must be there (null allowed).
//   defaulted(name, field)  missing -> the preset value stays; in the array form
//                           the element may be left off. Use it on a
//                           std::optional for "absent when missing, also in the
//                           array form".

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "core/json/codec.hpp"
#include "core/json/value.hpp"

namespace orvane::core::json {

struct Field {
    enum class Presence : std::uint8_t { Required, Optional, Defaulted };
    std::string_view name;
    Presence presence;
    void* target;
    void (*read)(const Value&, void*);
    void (*reset)(void*);  // Optional only: make the field absent
};

template <class T>
Field required(std::string_view name, T& target) {
    return Field{name, Field::Presence::Required, &target,
                 [](const Value& v, void* t) { *static_cast<T*>(t) = Codec<T>::read(v); }, nullptr};
}

template <class T>
Field optional(std::string_view name, std::optional<T>& target) {
    return Field{name, Field::Presence::Optional, &target,
                 [](const Value& v, void* t) {
                     *static_cast<std::optional<T>*>(t) = Codec<std::optional<T>>::read(v);
                 },
                 [](void* t) { static_cast<std::optional<T>*>(t)->reset(); }};
}

template <class T>
Field defaulted(std::string_view name, T& target) {
    return Field{name, Field::Presence::Defaulted, &target,
                 [](const Value& v, void* t) { *static_cast<T*>(t) = Codec<T>::read(v); }, nullptr};
}

// Reads a record named `struct_name` from an object: members in document
// order (a known key seen twice -> "duplicate field `k`"; unknown keys
// skipped), then the first missing required field -> "missing field `k`".
// Anything else, an array included -> "invalid type: ..., expected struct Name".
void read_struct(const Value& v, std::string_view struct_name, std::initializer_list<Field> fields);

// As read_struct, but a record that also has a positional form: an array of
// the field values in declaration order is read too (too few -> "invalid
// length N, expected struct Name with M elements"; too many -> "trailing
// characters" when read from text, "invalid length N, expected fewer elements
// in array" from a parsed value).
void read_struct_or_array(const Value& v, std::string_view struct_name,
                          std::initializer_list<Field> fields);

// A string naming one of `names` (exact, case-sensitive); returns its index.
// Unknown -> "unknown variant `x`, expected one of `a`, `b`, `c`" (the reader's
// wording: "expected `a`" for one name, "expected `a` or `b`" for two).
std::size_t read_enum(const Value& v, std::initializer_list<std::string_view> names);

}  // namespace orvane::core::json
