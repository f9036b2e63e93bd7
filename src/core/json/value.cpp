/*
 * Supplies the parts of the JSON value that need Member to be a complete type, since Value holds a
 * vector of Member and Member in turn holds a Value. It also has the key lookup and the kind names
 * used in messages.
 */
#include "core/json/value.hpp"

namespace orvane::core::json {

Value::Value(std::vector<Value> items) : data_(std::move(items)) {}
Value::Value(std::vector<Member> members) : data_(std::move(members)) {}
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

const Value* Value::find(std::string_view key) const {
    if (!is_object()) return nullptr;
    // A linear scan in document order, so with {"a":1,"a":2} the key a yields 1. The result points
    // into this object's own vector and dangles once that vector is changed or destroyed.
    for (const Member& m : members()) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

std::string_view kind_name(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::Null:
            return "null";
        case Value::Kind::Bool:
            return "boolean";
        case Value::Kind::Int:
        case Value::Kind::UInt:
            return "integer";
        case Value::Kind::Float:
            return "floating point";
        case Value::Kind::String:
            return "string";
        case Value::Kind::Array:
            return "sequence";
        case Value::Kind::Object:
            return "map";
    }
    // Reached only when an integer outside the enumerators was cast to Kind.
    return "value";
}

}  // namespace orvane::core::json
