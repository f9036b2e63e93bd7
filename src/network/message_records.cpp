#include "network/message_records.hpp"

#include "core/json/reader.hpp"
#include "core/json/record_table.hpp"
#include "core/json/writer.hpp"

namespace orvane::network {

std::string encode_json_message(const JsonMessage& message) {
    return core::json::write_compact(message);
}

core::Result<JsonMessage> decode_json_message(std::string_view text) {
    return core::json::read_text<JsonMessage>(text);
}

}  // namespace orvane::network

namespace orvane::core::json {

using network::JsonMessage;

namespace {

// The payload is a run-time value: its object members keep their (sorted)
// order when written.
constexpr auto json_message = record<JsonMessage, "JsonMessage">({
    required<&JsonMessage::type>("type"),
    optional<&JsonMessage::data>("data"),
});

}  // namespace

JsonMessage Codec<JsonMessage>::read(const Value& v) { return json_message.read(v); }

nlohmann::ordered_json Codec<JsonMessage>::write(const JsonMessage& m) {
    return json_message.write(m);
}

}  // namespace orvane::core::json
