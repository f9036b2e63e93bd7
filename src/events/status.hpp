#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "events/recording_state.hpp"
#include "network/connection_state.hpp"

namespace orvane::events {

// The reported form of a recording state. Completed is reported as "idle".
struct RecordingStatus {
    std::string state;
    std::optional<std::string> message;

    static RecordingStatus from_state(RecordingState state);

    // The answer of get_recording_state: keys in field order, absent values left out.
    nlohmann::ordered_json serialize() const;
    // The payload of recording-state-changed: every key, null for an absent value.
    nlohmann::json event_payload() const;

    bool operator==(const RecordingStatus&) const = default;
};

// The reported form of a connection state.
struct ConnectionStatus {
    std::string state;
    std::optional<std::uint32_t> attempt;
    std::optional<std::string> message;

    static ConnectionStatus from_state(network::ConnectionState state);

    // The answer of get_connection_state: `state`, `attempt`, `message`, absent ones left out.
    nlohmann::ordered_json serialize() const;
    // The payload of connection-state-changed: every key, null for an absent value.
    nlohmann::json event_payload() const;

    bool operator==(const ConnectionStatus&) const = default;
};

}  // namespace orvane::events
