#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/value.hpp"

namespace orvane::core::json {

// How a type is read from a Value and written as JSON. Records specialise it
// (see record.hpp); the built-in types below cover the fields.
//   static T read(const Value&);                     // throws Error
//   static nlohmann::ordered_json write(const T&);
template <class T>
struct Codec;

// The JSON form of any type with a Codec.
template <class T>
nlohmann::ordered_json encode(const T& v) {
    return Codec<T>::write(v);
}

nlohmann::json to_nlohmann(const Value& v);
nlohmann::ordered_json to_nlohmann_ordered(const Value& v);

namespace detail {
std::int64_t read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view name);
std::uint64_t read_unsigned(const Value& v, std::uint64_t max, std::string_view name);
double read_double(const Value& v, std::string_view name);

template <class I>
constexpr std::string_view integer_name() {
    constexpr bool s = std::is_signed_v<I>;
    switch (sizeof(I)) {
        case 1:
            return s ? "i8" : "u8";
        case 2:
            return s ? "i16" : "u16";
        case 4:
            return s ? "i32" : "u32";
        default:
            return s ? "i64" : "u64";
    }
}

template <class I>
concept Integer = std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
                  !std::is_same_v<I, char8_t> && !std::is_same_v<I, char16_t> &&
                  !std::is_same_v<I, char32_t> && !std::is_same_v<I, wchar_t>;
}  // namespace detail

template <>
struct Codec<bool> {
    static bool read(const Value& v);
    static nlohmann::ordered_json write(bool b) { return b; }
};

template <>
struct Codec<std::string> {
    static std::string read(const Value& v);
    static nlohmann::ordered_json write(const std::string& s) { return s; }
};

template <detail::Integer I>
struct Codec<I> {
    static I read(const Value& v) {
        if constexpr (std::is_signed_v<I>) {
            return static_cast<I>(detail::read_signed(v, std::numeric_limits<I>::min(),
                                                      std::numeric_limits<I>::max(),
                                                      detail::integer_name<I>()));
        } else {
            return static_cast<I>(
                detail::read_unsigned(v, std::numeric_limits<I>::max(), detail::integer_name<I>()));
        }
    }
    static nlohmann::ordered_json write(I i) { return i; }
};

template <>
struct Codec<double> {
    static double read(const Value& v) { return detail::read_double(v, "f64"); }
    static nlohmann::ordered_json write(double d) { return d; }
};

template <>
struct Codec<float> {
    static float read(const Value& v) { return static_cast<float>(detail::read_double(v, "f32")); }
    // Written with the shortest digits of the float itself ("0.1", not the
    // digits of the nearest double).
    static nlohmann::ordered_json write(float f);
};

// null reads as absent; an absent value is written as null.
template <class U>
struct Codec<std::optional<U>> {
    static std::optional<U> read(const Value& v) {
        if (v.is_null()) return std::nullopt;
        return Codec<U>::read(v);
    }
    static nlohmann::ordered_json write(const std::optional<U>& o) {
        if (!o) return nullptr;
        return Codec<U>::write(*o);
    }
};

// The first element that fails fails the whole list.
template <class U>
struct Codec<std::vector<U>> {
    static std::vector<U> read(const Value& v) {
        if (!v.is_array()) fail_invalid_type(v, "a sequence");
        std::vector<U> out;
        out.reserve(v.items().size());
        for (const Value& item : v.items()) out.push_back(Codec<U>::read(item));
        return out;
    }
    static nlohmann::ordered_json write(const std::vector<U>& list) {
        nlohmann::ordered_json out = nlohmann::ordered_json::array();
        for (const U& item : list) out.push_back(Codec<U>::write(item));
        return out;
    }
};

namespace detail {
template <class MapT>
MapT read_string_map(const Value& v) {
    if (!v.is_object()) fail_invalid_type(v, "a map");
    MapT out;
    // A key given twice keeps its last value.
    for (const Member& m : v.members()) {
        out.insert_or_assign(m.key, Codec<typename MapT::mapped_type>::read(m.value));
    }
    return out;
}
template <class MapT>
nlohmann::ordered_json write_string_map(const MapT& map) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [k, val] : map) out[k] = Codec<typename MapT::mapped_type>::write(val);
    return out;
}
}  // namespace detail

template <class U>
struct Codec<std::map<std::string, U>> {
    static std::map<std::string, U> read(const Value& v) {
        return detail::read_string_map<std::map<std::string, U>>(v);
    }
    static nlohmann::ordered_json write(const std::map<std::string, U>& m) {
        return detail::write_string_map(m);
    }
};

// Written in the map's own iteration order.
template <class U>
struct Codec<std::unordered_map<std::string, U>> {
    static std::unordered_map<std::string, U> read(const Value& v) {
        return detail::read_string_map<std::unordered_map<std::string, U>>(v);
    }
    static nlohmann::ordered_json write(const std::unordered_map<std::string, U>& m) {
        return detail::write_string_map(m);
    }
};

// Any JSON value, kept as it stands (opaque payloads). Objects sort their keys;
// a key given twice keeps its last value.
template <>
struct Codec<nlohmann::json> {
    static nlohmann::json read(const Value& v) { return to_nlohmann(v); }
    static nlohmann::ordered_json write(const nlohmann::json& j) {
        return nlohmann::ordered_json(j);
    }
};

// Any JSON value with its members in document order.
template <>
struct Codec<nlohmann::ordered_json> {
    static nlohmann::ordered_json read(const Value& v) { return to_nlohmann_ordered(v); }
    static nlohmann::ordered_json write(const nlohmann::ordered_json& j) { return j; }
};

}  // namespace orvane::core::json
