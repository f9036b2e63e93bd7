#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/record.hpp"
#include "core/result.hpp"

// The envelope of every JSON text message on the WebSocket and the names of
// its message types. The kinds of binary frames live with the frame layout
// (network/binary_frame.hpp).
namespace orvane::network {

// Message types, compared exactly (case-sensitive).
namespace message_type {
inline constexpr std::string_view start_recording =
    "start_recording";                                                // out: RecordingContext value
inline constexpr std::string_view stop_recording = "stop_recording";  // out: null
inline constexpr std::string_view transcript = "transcript";          // in: {"text": ...}
inline constexpr std::string_view ai_delta = "ai_delta";              // in: {"text": ...}
inline constexpr std::string_view ai_complete = "ai_complete";        // in: {"text": ...}
inline constexpr std::string_view error = "error";                    // in: {"message": ...}
}  // namespace message_type

struct JsonMessage {
    std::string type;
    std::optional<nlohmann::json> data;  // absent and null both read as none

    bool operator==(const JsonMessage&) const = default;
};

// `{"type":...,"data":...}` in compact form; a missing payload is `null`.
std::string encode_json_message(const JsonMessage& message);
// Strict: `type` must be a string, a repeated `type` or `data` is an error,
// other keys are skipped.
core::Result<JsonMessage> decode_json_message(std::string_view text);

}  // namespace orvane::network

namespace orvane::core::json {

template <>
struct Codec<network::JsonMessage> {
    static network::JsonMessage read(const Value& v);
    static nlohmann::ordered_json write(const network::JsonMessage& m);
};

}  // namespace orvane::core::json
