/*
 * Fills a record's members from a parsed JSON value by walking a list of Field entries, whose
 * callbacks carry the member types, so the code here works only with names, presence and untyped
 * targets. read_struct and read_struct_or_array pass their lists to read_record, which picks the
 * object, array or tuple reader by form; read_enum stands apart and turns a string or one-key
 * object into an index. Failures leave as thrown Errors, and targets written before the throw keep
 * their new values. Several checks differ in order or wording depending on whether the value
 * carries a text position.
 */
#include "core/json/record.hpp"

#include <span>
#include <string>
#include <vector>

#include "core/json/record_table.hpp"

namespace orvane::core::json {

namespace {

std::string seq_expectation(std::string_view struct_name, std::size_t count) {
    std::string s = "struct ";
    s += struct_name;
    s += " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
    return s;
}

void read_object(const Value& v, std::span<const Field> fields) {
    const Field* const begin = fields.data();
    const std::size_t count = fields.size();
    // One flag per field, in list order: up to 32 fields use the stack array, 33 or more the
    // vector. The vector must not be resized after `seen` points into it.
    unsigned char seen_small[32] = {};
    std::vector<unsigned char> seen_large;
    unsigned char* seen = seen_small;
    if (count > sizeof seen_small) {
        seen_large.assign(count, 0);
        seen = seen_large.data();
    }
    for (const Member& m : v.members()) {
        std::size_t k = 0;
        while (k < count && begin[k].name != m.key) ++k;
        if (k == count) continue;  // not a member of the record: skipped
        // Checked before the read, so a repeated key never overwrites the target. Unknown keys
        // have no flag and may repeat.
        if (seen[k]) throw Error("duplicate field `" + m.key + "`", m.key_end);
        seen[k] = 1;
        begin[k].read(m.value, begin[k].target);
    }
    // Runs in list order after all members are read, so a bad value or duplicate is reported ahead
    // of a missing field.
    for (std::size_t k = 0; k < count; ++k) {
        if (seen[k]) continue;
        const Field& f = begin[k];
        switch (f.presence) {
            case Field::Presence::Required:
                throw Error("missing field `" + std::string(f.name) + "`", v.end());
            case Field::Presence::Optional:
                // Clears whatever the caller had preset; a Defaulted field keeps its preset
                // instead.
                f.reset(f.target);
                break;
            case Field::Presence::Defaulted:
                break;
        }
    }
}

void read_array(const Value& v, std::string_view struct_name, std::span<const Field> fields) {
    const std::vector<Value>& items = v.items();
    std::size_t k = 0;
    for (const Field& f : fields) {
        if (k < items.size()) {
            f.read(items[k], f.target);
        } else if (f.presence != Field::Presence::Defaulted) {
            // k is the index of the field that lacks an element, not always the array's length:
            // with required, defaulted, required and one element, the defaulted field is passed
            // over and the error says length 2.
            fail_invalid_length(k, seq_expectation(struct_name, fields.size()), v.end());
        }
        ++k;
    }
    // Comes after the reads, so an invalid element is reported before a surplus one.
    if (items.size() > fields.size()) {
        // From text the reader stops at the first element too many.
        if (v.has_position()) throw Error("trailing characters", items[fields.size()].start());
        fail_invalid_length(items.size(), "fewer elements in array", Position{});
    }
}

// A fixed tuple: judged by its length first, then read element by element.
void read_tuple(const Value& v, std::span<const Field> fields) {
    const std::string expected = "a tuple of size " + std::to_string(fields.size());
    if (!v.is_array()) fail_invalid_type(v, expected);
    const std::vector<Value>& items = v.items();
    // Presence plays no part in a tuple: even a Defaulted field needs its element. Both length
    // checks precede the reads, so a wrong length leaves the targets untouched.
    if (items.size() < fields.size()) fail_invalid_length(items.size(), expected, v.end());
    if (items.size() > fields.size()) {
        // From text the reader stops at the first element too many.
        if (v.has_position()) {
            throw Error("trailing characters", position_before(items[fields.size()]));
        }
        fail_invalid_length(items.size(), "fewer elements in array", v.end());
    }
    std::size_t k = 0;
    for (const Field& f : fields) f.read(items[k++], f.target);
}

void read_object_or_array(const Value& v, std::string_view struct_name,
                          std::span<const Field> fields) {
    if (v.is_object()) {
        read_object(v, fields);
    } else if (v.is_array()) {
        read_array(v, struct_name, fields);
    } else {
        fail_invalid_type(v, "struct " + std::string(struct_name));
    }
}

std::string one_of(std::initializer_list<std::string_view> names) {
    std::string s;
    const std::size_t n = names.size();
    std::size_t k = 0;
    if (n > 2) s += "one of ";
    for (std::string_view name : names) {
        if (k > 0) s += n == 2 ? " or " : ", ";
        s += '`';
        s += name;
        s += '`';
        ++k;
    }
    return s;
}

[[noreturn]] void unknown_variant(const std::string& name,
                                  std::initializer_list<std::string_view> names, Position where) {
    std::string msg = "unknown variant `" + name + "`, ";
    if (names.size() == 0) {
        msg += "there are no variants";
    } else {
        msg += "expected " + one_of(names);
    }
    throw Error(std::move(msg), where);
}

// The result is the position in `names`, so the list order must match what the caller maps the
// index to.
std::size_t find_variant(const std::string& name, std::initializer_list<std::string_view> names,
                         Position where) {
    std::size_t k = 0;
    for (std::string_view candidate : names) {
        if (candidate == name) return k;
        ++k;
    }
    unknown_variant(name, names, where);
}

}  // namespace

void read_struct(const Value& v, std::string_view struct_name,
                 std::initializer_list<Field> fields) {
    // The span only views the list's backing array, which outlives this call but must not be kept
    // beyond it.
    read_record(v, struct_name, RecordForm::Object, {fields.begin(), fields.size()});
}

void read_struct_or_array(const Value& v, std::string_view struct_name,
                          std::initializer_list<Field> fields) {
    read_record(v, struct_name, RecordForm::ObjectOrArray, {fields.begin(), fields.size()});
}

void read_record(const Value& v, std::string_view struct_name, RecordForm form,
                 std::span<const Field> fields) {
    // A new form needs its own case; without one the switch falls through to the end and the
    // record stays unread without an error.
    switch (form) {
        case RecordForm::Object:
            if (!v.is_object()) fail_invalid_type(v, "struct " + std::string(struct_name));
            read_object(v, fields);
            return;
        case RecordForm::ObjectOrArray:
            read_object_or_array(v, struct_name, fields);
            return;
        case RecordForm::Tuple:
            read_tuple(v, fields);
            return;
    }
}

std::size_t read_enum(const Value& v, std::initializer_list<std::string_view> names) {
    if (v.is_string()) return find_variant(v.as_string(), names, v.end());
    const bool from_text = v.has_position();
    if (v.is_object()) {
        // The tagged form of a variant without data: {"name": null}.
        const auto& members = v.members();
        if (members.empty()) {
            if (from_text) throw Error("expected value", v.end());
            fail_invalid_value(v, "map with a single key");
        }
        // A parsed value is refused for its member count before its key is looked at. From text
        // the first member is judged first: with `a` as the only name, {"x": null, "a": null}
        // fails on the unknown `x`, while {"a": null, "x": null} gets as far as the count check
        // below.
        if (members.size() > 1 && !from_text) fail_invalid_value(v, "map with a single key");
        const std::size_t k = find_variant(members[0].key, names, members[0].key_end);
        if (!members[0].value.is_null()) fail_invalid_type(members[0].value, "unit variant");
        if (members.size() > 1) throw Error("expected value", members[0].value.end());
        return k;
    }
    if (from_text) throw Error("expected value", v.start());
    fail_invalid_type(v, "string or map");
}

}  // namespace orvane::core::json
