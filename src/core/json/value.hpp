#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvane::core::json {

// A place in JSON text: 1-based line, and the column of the last byte consumed
// (0 right after a line break). Line 0 means "unknown" (a value that did not
// come from text).
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool known() const { return line != 0; }
    friend bool operator==(const Position&, const Position&) = default;
};

struct Member;

// One JSON value as the strict parser found it. Objects keep their members in
// document order, duplicates included, so readers can reject a repeated key.
class Value {
  public:
    enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

    // Defined below, where Member is complete.
    Value();
    Value(std::nullptr_t);
    explicit Value(bool b);
    explicit Value(std::int64_t i);
    explicit Value(std::uint64_t u);
    explicit Value(double d);
    explicit Value(std::string s);
    explicit Value(std::vector<Value> items);
    explicit Value(std::vector<Member> members);

    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    bool is_int() const { return kind() == Kind::Int; }
    bool is_uint() const { return kind() == Kind::UInt; }
    bool is_float() const { return kind() == Kind::Float; }
    bool is_number() const { return is_int() || is_uint() || is_float(); }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    // Accessors of the held kind; calling one for another kind throws
    // std::bad_variant_access.
    bool as_bool() const { return std::get<bool>(data_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
    double as_float() const { return std::get<double>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    std::string& as_string() { return std::get<std::string>(data_); }
    const std::vector<Value>& items() const { return std::get<std::vector<Value>>(data_); }
    std::vector<Value>& items() { return std::get<std::vector<Value>>(data_); }
    const std::vector<Member>& members() const { return std::get<std::vector<Member>>(data_); }
    std::vector<Member>& members() { return std::get<std::vector<Member>>(data_); }

    // First member with this key, or nullptr (also for non-objects).
    const Value* find(std::string_view key) const;

    // Where the value's first byte stands (its column is that byte's column)
    // and where its last byte stands. Unknown for values built in code.
    const Position& start() const { return start_; }
    const Position& end() const { return end_; }
    bool has_position() const { return end_.known(); }
    void set_positions(Position start, Position end) {
        start_ = start;
        end_ = end;
    }

  private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                 std::vector<Value>, std::vector<Member>>
        data_;
    Position start_;
    Position end_;
};

// An object member. `key_end` is the position after the key's closing quote and
// the white space that follows it (where a reader stands when it judges the key).
struct Member {
    std::string key;
    Position key_end;
    Value value;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(std::int64_t i) : data_(i) {}
inline Value::Value(std::uint64_t u) : data_(u) {}
inline Value::Value(double d) : data_(d) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}

// The name of a kind as used in messages: "null", "boolean", ...
std::string_view kind_name(Value::Kind kind);

}  // namespace orvane::core::json
