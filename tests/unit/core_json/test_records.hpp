// Small records shaped like the program's own, for the reader tests.
#pragma once

#include <optional>
#include <string>

#include "core/json/reader.hpp"
#include "core/json/record.hpp"

namespace orvane::core::json::test {

// The initialisers are the values a freshly built record holds before any JSON is read, so
// changing one changes what is left in a field that the reader does not touch.
struct Settings {
    std::string server_url;
    std::string asr_language;
    bool auto_punctuation = true;
    bool show_in_dock = true;
    std::optional<std::string> input_device;
    std::string ui_language = "system";
};

struct UrlConfig {
    std::string id;
    std::string url;
};

// A tail that may be left off in the array form (enabled, note) after one that
// may not (icon).
struct Mode {
    std::string id;
    std::string name;
    std::optional<std::string> icon;
    bool enabled = true;
    std::optional<std::string> note;
    std::vector<UrlConfig> urls;
};

struct One {
    std::uint32_t n = 0;
};

// The codec uses these values, 0, 1 and 2, as positions in its two lists of names. A new or moved
// enumerator needs the same change in both lists.
enum class Category { Name, Term, Abbreviation };

}  // namespace orvane::core::json::test

namespace orvane::core::json {

template <>
struct Codec<test::Settings> {
    // The field list is bound to the members of s, so read_struct fills s in place and the record
    // must exist first.
    static test::Settings read(const Value& v) {
        test::Settings s;
        read_struct(
            v, "Settings",
            {required("server_url", s.server_url), required("asr_language", s.asr_language),
             required("auto_punctuation", s.auto_punctuation),
             defaulted("show_in_dock", s.show_in_dock), optional("input_device", s.input_device),
             defaulted("ui_language", s.ui_language)});
        return s;
    }
    static nlohmann::ordered_json write(const test::Settings& s) {
        // ordered_json keeps keys in the order they are first assigned, so the order of these
        // lines is the order of the output text.
        nlohmann::ordered_json j;
        j["server_url"] = s.server_url;
        j["asr_language"] = s.asr_language;
        j["auto_punctuation"] = s.auto_punctuation;
        j["show_in_dock"] = s.show_in_dock;
        // An empty device is written as null and its key stays in the object.
        j["input_device"] = encode(s.input_device);
        j["ui_language"] = s.ui_language;
        return j;
    }
};

template <>
struct Codec<test::UrlConfig> {
    static test::UrlConfig read(const Value& v) {
        test::UrlConfig u;
        // An array has no keys, so the order of this list ties each position to a member: id
        // first, then url.
        read_struct_or_array(v, "UrlConfig", {required("id", u.id), required("url", u.url)});
        return u;
    }
    static nlohmann::ordered_json write(const test::UrlConfig& u) {
        // Since each inner pair starts with a string, nlohmann builds an object from this list and
        // not an array of arrays.
        return {{"id", u.id}, {"url", u.url}};
    }
};

template <>
struct Codec<test::Mode> {
    static test::Mode read(const Value& v) {
        test::Mode m;
        // Although both members are std::optional, icon is listed as optional and note as
        // defaulted. That difference is what lets note be left off the end of an array while icon
        // may not be.
        read_struct_or_array(v, "Mode",
                             {required("id", m.id), required("name", m.name),
                              optional("icon", m.icon), defaulted("enabled", m.enabled),
                              defaulted("note", m.note), defaulted("urls", m.urls)});
        return m;
    }
};

template <>
struct Codec<test::One> {
    static test::One read(const Value& v) {
        test::One o;
        read_struct_or_array(v, "One", {required("n", o.n)});
        return o;
    }
};

template <>
struct Codec<test::Category> {
    static test::Category read(const Value& v) {
        // The result of read_enum is cast straight to the enum, so the names must stand in
        // enumerator order.
        return static_cast<test::Category>(read_enum(v, {"name", "term", "abbreviation"}));
    }
    static nlohmann::ordered_json write(test::Category c) {
        static constexpr const char* names[] = {"name", "term", "abbreviation"};
        // Abbreviation has the value 2 and picks the third name. The value must be one of the
        // declared enumerators, as it indexes the array directly.
        return names[static_cast<int>(c)];
    }
};

}  // namespace orvane::core::json
