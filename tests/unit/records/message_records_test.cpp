/*
 * Pins the wire form of a message made of a type and an optional JSON payload. Messages are
 * encoded and compared with exact text, then texts are decoded and compared with expected
 * messages, and finally malformed input is checked for its error message and position.
 */
#include "network/message_records.hpp"

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"

namespace orvane::network {
namespace {

TEST(JsonMessageJson, MinimalAndFullWriteExactly) {
    // A message without a payload still writes the `data` key, as null.
    const JsonMessage stop{std::string(message_type::stop_recording), std::nullopt};
    EXPECT_EQ(encode_json_message(stop), R"({"type":"stop_recording","data":null})");
    EXPECT_EQ(core::json::write_pretty(stop),
              "{\n  \"type\": \"stop_recording\",\n  \"data\": null\n}");

    // A run-time payload: its object members come out sorted by key.
    const JsonMessage start{"start_recording",
                            nlohmann::json::parse(R"({"b":1,"a":[true,"é\""],"ab":{}})")};
    EXPECT_EQ(encode_json_message(start),
              R"({"type":"start_recording","data":{"a":[true,"é\""],"ab":{},"b":1}})");
    // The empty object stays on one line as {} even in pretty form.
    EXPECT_EQ(core::json::write_pretty(start),
              "{\n  \"type\": \"start_recording\",\n  \"data\": {\n    \"a\": [\n      true,\n"
              "      \"é\\\"\"\n    ],\n    \"ab\": {},\n    \"b\": 1\n  }\n}");
}

TEST(JsonMessageJson, ReadingTakesAnyPayloadAndSkipsOtherKeys) {
    struct Case {
        std::string text;
        JsonMessage expected;
    };
    // A missing payload and a null one read alike. The inner "type" under `extra` is skipped with
    // its parent, and "Transcript" keeps its capital because types are not checked against a known
    // list.
    const std::vector<Case> cases = {
        {R"({"type":"transcript"})", {"transcript", std::nullopt}},
        {R"({"type":"transcript","data":null})", {"transcript", std::nullopt}},
        {R"({"extra":[1,{"type":2}],"type":"ai_delta","data":{"text":"hi","x":1},"more":null})",
         {"ai_delta", nlohmann::json{{"text", "hi"}, {"x", 1}}}},
        {R"({"type":"Transcript","data":"s"})", {"Transcript", nlohmann::json("s")}},
        {R"({"type":"error","data":[1,2.5,false]})",
         {"error", nlohmann::json::parse("[1,2.5,false]")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto m = decode_json_message(c.text);
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_EQ(m.value(), c.expected);
    }
}

TEST(JsonMessageJson, StrictReadingFailures) {
    struct Case {
        std::string text;
        std::string error;
        std::string position;
    };
    // Keys may come in any order, so a missing `type` is known only at the closing brace, column
    // 10 in the first case. A repeated key is reported where its second name ends.
    const std::vector<Case> cases = {
        {R"({"data":1})", "missing field `type`", " at line 1 column 10"},
        {R"({"type":1})", "invalid type: integer `1`, expected a string", " at line 1 column 9"},
        {R"({"type":null})", "invalid type: null, expected a string", " at line 1 column 12"},
        {R"({"type":"a","type":"b"})", "duplicate field `type`", " at line 1 column 18"},
        {R"({"type":"a","data":1,"data":2})", "duplicate field `data`", " at line 1 column 27"},
        {"null", "invalid type: null, expected struct JsonMessage", " at line 1 column 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto from_text = decode_json_message(c.text);
        ASSERT_FALSE(from_text.ok());
        EXPECT_EQ(from_text.error(), c.error + c.position);
        // Parsing would leave a single key and the message would then read successfully, so the
        // failure check below cannot apply.
        if (c.error.rfind("duplicate", 0) == 0) continue;  // a parsed value has no repeated keys
        auto from_value = core::json::read_value<JsonMessage>(nlohmann::json::parse(c.text));
        ASSERT_FALSE(from_value.ok());
        EXPECT_EQ(from_value.error(), c.error);
    }
}

}  // namespace
}  // namespace orvane::network
