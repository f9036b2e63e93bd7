// Binary WebSocket frames: a 12-byte big-endian header (kind, sequence,
// timestamp, 24-bit payload length) followed by the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::network {

enum class BinaryMessageType : std::uint8_t {
    AudioChunk = 1,
    Ping = 2,
    Pong = 3,
    Transcript = 4,
    AiStream = 5,
    AiComplete = 6,
    Error = 255,
};

// The name the logs print for a kind ("AudioChunk", ...).
std::string_view binary_message_type_name(BinaryMessageType kind);
// The kind of a wire byte; nullopt for the bytes that are not a kind.
std::optional<BinaryMessageType> binary_message_type_from_byte(std::uint8_t byte);

inline constexpr std::size_t kBinaryHeaderSize = 12;
inline constexpr std::size_t kMaxBinaryPayload = 1'048'576;

struct BinaryFrame {
    BinaryMessageType kind = BinaryMessageType::AudioChunk;
    std::uint32_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::vector<std::uint8_t> payload;

    bool operator==(const BinaryFrame&) const = default;
};

// Why a binary message was rejected, with the numbers the check saw.
struct BinaryFrameError {
    struct TooShort {
        std::size_t length;
        bool operator==(const TooShort&) const = default;
    };
    struct InvalidKind {
        std::uint8_t kind;
        bool operator==(const InvalidKind&) const = default;
    };
    struct PayloadTooLarge {
        std::size_t declared;
        bool operator==(const PayloadTooLarge&) const = default;
    };
    struct Incomplete {
        std::size_t needed;
        std::size_t actual;
        bool operator==(const Incomplete&) const = default;
    };
    std::variant<TooShort, InvalidKind, PayloadTooLarge, Incomplete> reason;

    bool operator==(const BinaryFrameError&) const = default;
};

// Exactly one of the two is set.
struct ParsedBinaryFrame {
    std::optional<BinaryFrame> frame;
    std::optional<BinaryFrameError> error;
};

// Checks, in order: length > 11, a known kind, declared length <= 1 MiB,
// enough bytes for header and payload. Bytes after the payload are ignored.
ParsedBinaryFrame parse_binary_frame(std::span<const std::uint8_t> bytes);

// 12 + payload length bytes; only the low 24 bits of the length are written.
std::vector<std::uint8_t> encode_binary_frame(const BinaryFrame& frame);

}  // namespace orvane::network
