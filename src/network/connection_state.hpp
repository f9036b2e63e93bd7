#pragma once

#include <cstdint>
#include <string>

namespace orvane::network {

// The state of the link to the speech service as the user interface sees it.
// `attempt` is meaningful only for Reconnecting and `message` only for Failed;
// build values with the named constructors so the other member stays empty.
struct ConnectionState {
    enum class Kind { Disconnected, Connecting, Connected, Reconnecting, Failed };

    Kind kind = Kind::Disconnected;
    std::uint32_t attempt = 0;
    std::string message;

    static ConnectionState disconnected() { return {}; }
    static ConnectionState connecting() { return {Kind::Connecting, 0, {}}; }
    static ConnectionState connected() { return {Kind::Connected, 0, {}}; }
    static ConnectionState reconnecting(std::uint32_t attempt) { return {Kind::Reconnecting, attempt, {}}; }
    static ConnectionState failed(std::string message) { return {Kind::Failed, 0, std::move(message)}; }

    bool operator==(const ConnectionState&) const = default;
};

}  // namespace orvane::network
