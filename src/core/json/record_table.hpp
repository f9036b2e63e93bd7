#pragma once

// A record's members listed once, in declaration order; both its reader and
// its writer follow the list:
//
//   constexpr auto history_entry = record<HistoryEntry, "HistoryEntry">({
//       required<&HistoryEntry::id>("id"),
//       optional<&HistoryEntry::duration_seconds>("duration_seconds"),
//   });
//   HistoryEntry read(const Value& v) { return history_entry.read(v); }
//   nlohmann::ordered_json write(const HistoryEntry& e) { return history_entry.write(e); }
//
// Reading: required, optional and defaulted mean what they mean for
// read_struct (record.hpp). Writing: every member under its key, in list
// order, an absent std::optional as null; `.omitted_when_absent()` leaves an
// absent one out instead.
//
// Only the record sources include this header, so the record headers stay
// light for everything that includes them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "core/json/codec.hpp"
#include "core/json/record.hpp"
#include "core/json/value.hpp"

namespace orvane::core::json {

// How a record stands in JSON: an object; an object or the array of its values
// in member order (read_struct_or_array); or only that array, of exactly as
// many elements as there are members ("a tuple of size N").
enum class RecordForm : std::uint8_t { Object, ObjectOrArray, Tuple };

// Reads `fields` from `v` in the given form (read_struct, read_struct_or_array,
// or the fixed tuple).
void read_record(const Value& v, std::string_view struct_name, RecordForm form,
                 std::span<const Field> fields);

// One entry of a record's member list, the same for every member type.
template <class R>
struct MemberRule {
    const char* name;
    bool omit_absent;
    Field (*bind)(const char* name, R& r);
    // Appends the member to `out`: under `key`, or as the next element when
    // `key` is null. An absent optional is skipped when `omit_absent`.
    void (*write)(nlohmann::ordered_json& out, const char* key, bool omit_absent, const R& r);
};

namespace detail {
template <class T>
inline constexpr bool is_optional = false;
template <class U>
inline constexpr bool is_optional<std::optional<U>> = true;

template <class P>
struct MemberOf;
template <class R, class M>
struct MemberOf<M R::*> {
    using Record = R;
    using Type = M;
};

// The rule of the member `Member` as written in a list; it becomes a
// MemberRule of its record.
template <auto Member, Field::Presence P>
struct TypedRule {
    using R = typename MemberOf<decltype(Member)>::Record;
    using M = typename MemberOf<decltype(Member)>::Type;

    const char* name;
    bool omit_absent = false;

    constexpr TypedRule omitted_when_absent() const requires is_optional<M> { return {name, true}; }

    constexpr operator MemberRule<R>() const { return {name, omit_absent, &bind, &write}; }

    static Field bind(const char* name, R& r) {
        if constexpr (P == Field::Presence::Required) return required(name, r.*Member);
        if constexpr (P == Field::Presence::Optional) return optional(name, r.*Member);
        if constexpr (P == Field::Presence::Defaulted) return defaulted(name, r.*Member);
    }

    static void write(nlohmann::ordered_json& out, const char* key, bool omit_absent, const R& r) {
        const M& value = r.*Member;
        if constexpr (is_optional<M>) {
            if (omit_absent && !value) return;
        }
        if (key == nullptr) {
            out.push_back(Codec<M>::write(value));
        } else {
            out[key] = Codec<M>::write(value);
        }
    }
};
}  // namespace detail

template <auto Member>
constexpr detail::TypedRule<Member, Field::Presence::Required> required(const char* name) {
    return {name};
}
template <auto Member>
requires detail::is_optional<typename detail::MemberOf<decltype(Member)>::Type>
constexpr detail::TypedRule<Member, Field::Presence::Optional> optional(const char* name) {
    return {name};
}
template <auto Member>
constexpr detail::TypedRule<Member, Field::Presence::Defaulted> defaulted(const char* name) {
    return {name};
}

// A record's name (as the reader's messages use it), its form and its members.
template <class R, std::size_t N>
struct Record {
    std::string_view name;
    RecordForm form;
    std::array<MemberRule<R>, N> members;

    // Reads over the values already in `r` (the presets defaulted members keep).
    void read_into(const Value& v, R& r) const {
        std::array<Field, N> fields;
        for (std::size_t k = 0; k < N; ++k) fields[k] = members[k].bind(members[k].name, r);
        read_record(v, name, form, fields);
    }
    R read(const Value& v) const {
        R r;
        read_into(v, r);
        return r;
    }
    nlohmann::ordered_json write(const R& r) const {
        const bool positional = form == RecordForm::Tuple;
        nlohmann::ordered_json out =
            positional ? nlohmann::ordered_json::array() : nlohmann::ordered_json::object();
        for (const MemberRule<R>& m : members) {
            m.write(out, positional ? nullptr : m.name, m.omit_absent, r);
        }
        return out;
    }
};

// A record's name as a template argument: record<UserInfo, "UserInfo">(...).
template <std::size_t N>
struct RecordName {
    char text[N];
    constexpr RecordName(const char (&name)[N]) {
        for (std::size_t k = 0; k < N; ++k) text[k] = name[k];
    }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

template <class R, RecordName Name, std::size_t N>
constexpr Record<R, N> record(const MemberRule<R> (&members)[N]) {
    return {Name.view(), RecordForm::Object, std::to_array(members)};
}
template <class R, RecordName Name, std::size_t N>
constexpr Record<R, N> record_or_array(const MemberRule<R> (&members)[N]) {
    return {Name.view(), RecordForm::ObjectOrArray, std::to_array(members)};
}
template <class R, RecordName Name, std::size_t N>
constexpr Record<R, N> tuple_record(const MemberRule<R> (&members)[N]) {
    return {Name.view(), RecordForm::Tuple, std::to_array(members)};
}

}  // namespace orvane::core::json
