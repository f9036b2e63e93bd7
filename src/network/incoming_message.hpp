// What the WebSocket reader hands to the message handler: a JSON envelope
// (index 0), a binary frame (index 1), or, last, the end of the link when it
// ended without the client's own disconnect (index 2): the server closed
// it, it broke or a read failed. Nothing follows that.
#pragma once

#include <variant>

#include "network/binary_frame.hpp"
#include "network/message_records.hpp"

namespace orvane::network {

struct LinkEnded {
    bool operator==(const LinkEnded&) const = default;
};

using IncomingMessage = std::variant<JsonMessage, BinaryFrame, LinkEnded>;

}  // namespace orvane::network
