#include "network/message_records.hpp"

#include "core/json/reader.hpp"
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

network::JsonMessage Codec<network::JsonMessage>::read(const Value& v) {
    network::JsonMessage m;
    read_struct(v, "JsonMessage",
                {
                    required("type", m.type),
                    optional("data", m.data),
                });
    return m;
}

nlohmann::ordered_json Codec<network::JsonMessage>::write(const network::JsonMessage& m) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["type"] = m.type;
    // A run-time payload keeps its (sorted) member order when copied over.
    j["data"] = m.data ? nlohmann::ordered_json(*m.data) : nlohmann::ordered_json(nullptr);
    return j;
}

}  // namespace orvane::core::json
