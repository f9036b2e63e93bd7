// What the WebSocket reader hands to the message handler: a JSON envelope
// (index 0) or a binary frame (index 1).
#pragma once

#include <variant>

#include "network/binary_frame.hpp"
#include "network/message_records.hpp"

namespace orvane::network {

using IncomingMessage = std::variant<JsonMessage, BinaryFrame>;

}  // namespace orvane::network
