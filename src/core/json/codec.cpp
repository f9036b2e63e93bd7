/*
 * Reads parsed Values into C++ booleans, strings and numbers, and rebuilds whole Values as
 * nlohmann trees. A reader looks at the value's kind first and then at its range, and leaves by
 * throwing through the fail_ helpers, so a caller never gets a clipped number. The integer readers
 * accept both integer kinds, because the parser stores 5 as unsigned and -5 as signed.
 */
#include "core/json/codec.hpp"

#include <charconv>
#include <cmath>

namespace orvane::core::json {

bool Codec<bool>::read(const Value& v) {
    if (!v.is_bool()) fail_invalid_type(v, "a boolean");
    return v.as_bool();
}

std::string Codec<std::string>::read(const Value& v) {
    if (!v.is_string()) fail_invalid_type(v, "a string");
    return v.as_string();
}

// Widening 0.1f directly gives 0.10000000149011612. The detour through text yields "0.1", and the
// double nearest to that is what JSON output then prints.
nlohmann::ordered_json Codec<float>::write(float f) {
    // NaN and infinities have no digits to shorten; nlohmann writes them as null.
    if (!std::isfinite(f)) return static_cast<double>(f);
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, res.ptr, d);
    return d;
}

namespace detail {

std::int64_t read_signed(const Value& v, std::int64_t min, std::int64_t max,
                         std::string_view name) {
    if (v.is_int()) {
        const std::int64_t i = v.as_int();
        if (i < min || i > max) fail_invalid_value(v, name);
        return i;
    }
    if (v.is_uint()) {
        const std::uint64_t u = v.as_uint();
        // max is not negative for the signed types, so the cast keeps its value. For i8, 200
        // exceeds 127 and is refused here.
        if (u > static_cast<std::uint64_t>(max)) fail_invalid_value(v, name);
        return static_cast<std::int64_t>(u);
    }
    fail_invalid_type(v, name);
}

std::uint64_t read_unsigned(const Value& v, std::uint64_t max, std::string_view name) {
    if (v.is_uint()) {
        const std::uint64_t u = v.as_uint();
        if (u > max) fail_invalid_value(v, name);
        return u;
    }
    if (v.is_int()) {
        const std::int64_t i = v.as_int();
        // The sign is tested before the cast, since -1 cast to unsigned would become the largest
        // 64-bit number.
        if (i < 0 || static_cast<std::uint64_t>(i) > max) fail_invalid_value(v, name);
        return static_cast<std::uint64_t>(i);
    }
    fail_invalid_type(v, name);
}

double read_double(const Value& v, std::string_view name) {
    switch (v.kind()) {
        case Value::Kind::Float:
            return v.as_float();
        case Value::Kind::Int:
            // Integers beyond 2^53 may be rounded to a neighbouring double.
            return static_cast<double>(v.as_int());
        case Value::Kind::UInt:
            return static_cast<double>(v.as_uint());
        default:
            fail_invalid_type(v, name);
    }
}

}  // namespace detail

namespace {

template <class J>
J convert(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return nullptr;
        case Value::Kind::Bool:
            return v.as_bool();
        case Value::Kind::Int:
            return v.as_int();
        case Value::Kind::UInt:
            return v.as_uint();
        case Value::Kind::Float:
            return v.as_float();
        case Value::Kind::String:
            return v.as_string();
        case Value::Kind::Array: {
            // Starting from an explicit array keeps an empty list as [] instead of null.
            J out = J::array();
            for (const Value& item : v.items()) out.push_back(convert<J>(item));
            return out;
        }
        case Value::Kind::Object: {
            J out = J::object();
            // A key given twice keeps its last value.
            for (const Member& m : v.members()) out[m.key] = convert<J>(m.value);
            return out;
        }
    }
    return nullptr;
}

}  // namespace

nlohmann::json to_nlohmann(const Value& v) { return convert<nlohmann::json>(v); }
nlohmann::ordered_json to_nlohmann_ordered(const Value& v) {
    return convert<nlohmann::ordered_json>(v);
}

}  // namespace orvane::core::json
