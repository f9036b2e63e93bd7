/*
 * Converts frames to wire bytes and back, both directions using the same layout: kind at byte 0,
 * sequence at 1 to 4, timestamp at 5 to 8, payload length at 9 to 11. Parsing checks the input
 * before it builds a frame and reports a refusal as a value, not an exception. Encoding does no
 * checks of its own.
 */
#include "network/binary_frame.hpp"

namespace orvane::network {
namespace {

// The caller must ensure that at + 3 is inside the span. Bytes are widened to unsigned before
// shifting, so a high first byte cannot reach a sign bit; 00 00 01 02 gives 258.
std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
           (std::uint32_t{b[at + 2]} << 8) | std::uint32_t{b[at + 3]};
}

void write_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

ParsedBinaryFrame rejected(BinaryFrameError error) { return {std::nullopt, std::move(error)}; }

}  // namespace

std::string_view binary_message_type_name(BinaryMessageType kind) {
    switch (kind) {
        case BinaryMessageType::AudioChunk:
            return "AudioChunk";
        case BinaryMessageType::Ping:
            return "Ping";
        case BinaryMessageType::Pong:
            return "Pong";
        case BinaryMessageType::Transcript:
            return "Transcript";
        case BinaryMessageType::AiStream:
            return "AiStream";
        case BinaryMessageType::AiComplete:
            return "AiComplete";
        case BinaryMessageType::Error:
            return "Error";
    }
    return "Unknown";
}

std::optional<BinaryMessageType> binary_message_type_from_byte(std::uint8_t byte) {
    // The range is tested before the cast, so 0 and 7 to 254 never become a kind.
    if ((byte >= 1 && byte <= 6) || byte == 255) return static_cast<BinaryMessageType>(byte);
    return std::nullopt;
}

ParsedBinaryFrame parse_binary_frame(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    // Guards the fixed header reads below, which go up to bytes[11].
    if (n < kBinaryHeaderSize) return rejected({BinaryFrameError::TooShort{n}});
    const auto kind = binary_message_type_from_byte(bytes[0]);
    if (!kind) return rejected({BinaryFrameError::InvalidKind{bytes[0]}});
    const std::size_t declared =
        (std::size_t{bytes[9]} << 16) | (std::size_t{bytes[10]} << 8) | std::size_t{bytes[11]};
    // Tested before completeness, so an oversized claim is reported as such even when its bytes
    // have not arrived.
    if (declared > kMaxBinaryPayload)
        return rejected({BinaryFrameError::PayloadTooLarge{declared}});
    // With 5 bytes declared and 15 present, this reports 17 needed and 15 actual.
    if (n < kBinaryHeaderSize + declared) {
        return rejected({BinaryFrameError::Incomplete{kBinaryHeaderSize + declared, n}});
    }
    BinaryFrame frame;
    frame.kind = *kind;
    frame.sequence = read_be32(bytes, 1);
    frame.timestamp = read_be32(bytes, 5);
    const auto payload = bytes.subspan(kBinaryHeaderSize, declared);
    // Copies the payload, so the frame does not depend on the input buffer.
    frame.payload.assign(payload.begin(), payload.end());
    return {std::move(frame), std::nullopt};
}

std::vector<std::uint8_t> encode_binary_frame(const BinaryFrame& frame) {
    const std::size_t length = frame.payload.size();
    std::vector<std::uint8_t> out;
    out.reserve(kBinaryHeaderSize + length);
    out.push_back(static_cast<std::uint8_t>(frame.kind));
    write_be32(out, frame.sequence);
    write_be32(out, frame.timestamp);
    // A length of 70,000 is written as 01 11 70 in hex.
    out.push_back(static_cast<std::uint8_t>(length >> 16));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length));
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    return out;
}

}  // namespace orvane::network
