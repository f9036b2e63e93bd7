// The reading rules every record shares, over every record type the fuzzer
// reads (fuzz/records.inc): a record is a JSON object; only the power-mode
// records also have a positional (array) form. A byte order mark, trailing
// data, nesting beyond the limit and invalid UTF-8 fail every one of them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace orvane {
namespace {

namespace json = core::json;

struct RecordType {
    std::string name;  // the type's own name, which the reader's texts use
    // The default record as compact JSON text.
    std::function<std::string()> sample;
    // The read error of `text`, empty when it reads.
    std::function<std::string(std::string_view text)> read_error;
};

std::vector<RecordType>& record_types() {
    static std::vector<RecordType> all;
    return all;
}

std::string unqualified(std::string_view type) {
    const auto colon = type.rfind("::");
    return std::string(colon == std::string_view::npos ? type : type.substr(colon + 2));
}

template <class T>
bool add_record_type(std::string_view type) {
    record_types().push_back(RecordType{unqualified(type),
                                        [] { return json::to_compact(json::Codec<T>::write(T{})); },
                                        [](std::string_view text) {
                                            auto read = json::read_text<T>(text);
                                            return read.ok() ? std::string() : read.error();
                                        }});
    return true;
}

}  // namespace
}  // namespace orvane

#define ORVANE_RECORD_CONCAT2(a, b) a##b
#define ORVANE_RECORD_CONCAT(a, b) ORVANE_RECORD_CONCAT2(a, b)
#define ORVANE_FUZZ_RECORD(...)                                                \
    static const bool ORVANE_RECORD_CONCAT(orvane_record_type_, __COUNTER__) = \
        ::orvane::add_record_type<__VA_ARGS__>(#__VA_ARGS__);

#include "../../../fuzz/records.inc"

namespace orvane {
namespace {

// The records that are not structs: a category is a name, a batch item a
// fixed tuple (always an array).
bool is_struct(const std::string& name) {
    return name != "VocabularyCategory" && name != "VocabularyBatchItem";
}

bool has_positional_form(const std::string& name) {
    return name == "PowerModeConfig" || name == "AppConfig" || name == "UrlConfig" ||
           name == "PowerModeSettings" || name == "SpaceVocabulary";
}

// The values of the compact object `object`, in order, as a JSON array.
std::string as_array(const std::string& object) {
    const auto parsed = nlohmann::ordered_json::parse(object);
    auto values = nlohmann::ordered_json::array();
    for (const auto& item : parsed.items()) values.push_back(item.value());
    return json::to_compact(values);
}

// `object` with one more member in front (a key no record knows).
std::string with_leading_member(const std::string& object, const std::string& member) {
    return "{" + member + (object == "{}" ? "" : ",") + object.substr(1);
}

TEST(EveryRecord, ObjectOnlyExceptPowerModeRecords) {
    ASSERT_GE(record_types().size(), 20u);
    for (const auto& type : record_types()) {
        if (!is_struct(type.name)) continue;
        SCOPED_TRACE(type.name);
        const std::string object = type.sample();
        ASSERT_EQ(object.front(), '{') << object;
        EXPECT_EQ(type.read_error(object), "");
        const std::string array = as_array(object);
        if (has_positional_form(type.name)) {
            EXPECT_EQ(type.read_error(array), "") << array;
        } else {
            EXPECT_EQ(type.read_error(array), "invalid type: sequence, expected struct " +
                                                  type.name + " at line 1 column 0")
                << array;
        }
    }
}

TEST(EveryRecord, MalformedTextFailsEveryRecord) {
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    struct Case {
        const char* what;
        std::function<std::string(const std::string& object)> make;
        std::string error;  // the message before " at line {} column {}"
    };
    const std::vector<Case> cases = {
        {"byte order mark", [](const std::string& o) { return "\xEF\xBB\xBF" + o; },
         "expected value"},
        {"trailing data", [](const std::string& o) { return o + " {}"; }, "trailing characters"},
        {"deep nesting",
         [&](const std::string& o) { return with_leading_member(o, "\"zz_deep\":" + deep); },
         "recursion limit exceeded"},
        {"invalid UTF-8",
         [](const std::string& o) { return with_leading_member(o, "\"zz_text\":\"a\xFF\""); },
         "invalid unicode code point"},
    };
    for (const auto& type : record_types()) {
        if (!is_struct(type.name)) continue;
        const std::string object = type.sample();
        for (const auto& c : cases) {
            SCOPED_TRACE(type.name + ": " + c.what);
            const std::string error = type.read_error(c.make(object));
            EXPECT_EQ(error.rfind(c.error + " at line 1 column ", 0), 0u) << error;
        }
    }
}

}  // namespace
}  // namespace orvane
