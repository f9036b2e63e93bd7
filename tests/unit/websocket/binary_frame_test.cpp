/*
 * Fixes the wire format of binary frames by encoding and parsing known bytes. A frame has a
 * 12-byte header, made of the kind (1 byte), sequence (4), timestamp (4) and payload length (3),
 * followed by the payload, with numbers in big-endian order. Parsing gives either a frame or an
 * error. When several errors apply, the order is too short, unknown kind, payload too large, then
 * incomplete.
 */
#include "network/binary_frame.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvane::network {
namespace {

using Bytes = std::vector<std::uint8_t>;
using E = BinaryFrameError;

// Builds a frame with sequence 1 and timestamp 2. The declared length and the number of payload
// bytes are separate arguments, so a test can make them disagree. The length field has 24 bits:
// 1'048'577 becomes 10 00 01 in hex, and anything above 16'777'215 would lose its top bits.
Bytes header(std::uint8_t kind, std::uint32_t declared, std::size_t payload_bytes,
             std::uint8_t fill = 0x61) {
    Bytes b{kind,
            0,
            0,
            0,
            1,
            0,
            0,
            0,
            2,
            static_cast<std::uint8_t>(declared >> 16),
            static_cast<std::uint8_t>(declared >> 8),
            static_cast<std::uint8_t>(declared)};
    b.insert(b.end(), payload_bytes, fill);
    return b;
}

TEST(BinaryFrame, WorkedExampleEncodesAndParses) {
    // 16'909'060 is 0x01020304, so each timestamp byte differs and a swapped order would show.
    const BinaryFrame frame{BinaryMessageType::AudioChunk, 1, 16'909'060, {0x61, 0x62, 0x63}};
    const Bytes wire{0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03,
                     0x04, 0x00, 0x00, 0x03, 0x61, 0x62, 0x63};
    EXPECT_EQ(encode_binary_frame(frame), wire);

    auto parsed = parse_binary_frame(wire);
    ASSERT_TRUE(parsed.frame);
    EXPECT_FALSE(parsed.error);
    EXPECT_EQ(*parsed.frame, frame);

    // Trailing bytes are ignored; the payload copy holds the declared length.
    Bytes longer = wire;
    longer.insert(longer.end(), {0xff, 0xee, 0xdd});
    parsed = parse_binary_frame(longer);
    ASSERT_TRUE(parsed.frame);
    EXPECT_EQ(*parsed.frame, frame);
}

TEST(BinaryFrame, NumbersAreBigEndian) {
    // The declared length is 0, so the bare 12-byte header is a complete frame.
    const Bytes wire{0x04, 0x01, 0x02, 0x03, 0x04, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00};
    const auto parsed = parse_binary_frame(wire);
    ASSERT_TRUE(parsed.frame);
    EXPECT_EQ(parsed.frame->kind, BinaryMessageType::Transcript);
    EXPECT_EQ(parsed.frame->sequence, 16'909'060u);
    EXPECT_EQ(parsed.frame->timestamp, 4'294'967'295u);
    EXPECT_TRUE(parsed.frame->payload.empty());

    // The payload has 0x010203 = 66'051 bytes, which puts a different value in each of the three
    // length bytes.
    const BinaryFrame big{BinaryMessageType::Error, 0xA1B2C3D4, 0x01020304, Bytes(0x010203, 7)};
    const Bytes enc = encode_binary_frame(big);
    ASSERT_EQ(enc.size(), 12u + 0x010203);
    EXPECT_EQ(Bytes(enc.begin(), enc.begin() + 12),
              (Bytes{0xff, 0xA1, 0xB2, 0xC3, 0xD4, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03}));
}

TEST(BinaryFrame, RejectionsInTheirOrder) {
    struct Case {
        const char* name;
        Bytes bytes;
        E expected;
    };
    // Incomplete holds the bytes needed, then the bytes present: 100 declared with 50 supplied
    // gives 12 + 100 = 112 and 12 + 50 = 62. The largest length is sent without a payload, yet it
    // is reported as too large, which shows that the limit is checked before completeness.
    const std::vector<Case> cases = {
        {"empty", {}, E{E::TooShort{0}}},
        {"eleven bytes", Bytes(11, 1), E{E::TooShort{11}}},
        {"short beats kind", Bytes{9, 0, 0, 0, 0}, E{E::TooShort{5}}},
        {"kind 0", header(0, 0, 0), E{E::InvalidKind{0}}},
        {"kind 7", header(7, 0, 0), E{E::InvalidKind{7}}},
        {"kind 254", header(254, 0, 0), E{E::InvalidKind{254}}},
        {"kind beats length", header(9, 2'000'000, 16), E{E::InvalidKind{9}}},
        {"length above 1 MiB, all bytes present", header(1, 1'048'577, 1'048'577),
         E{E::PayloadTooLarge{1'048'577}}},
        {"length field maximum", header(1, 16'777'215, 0), E{E::PayloadTooLarge{16'777'215}}},
        {"incomplete", header(1, 100, 50), E{E::Incomplete{112, 62}}},
        {"header only, payload missing", header(2, 1, 0), E{E::Incomplete{13, 12}}},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_binary_frame(c.bytes);
        EXPECT_FALSE(parsed.frame) << c.name;
        // Stops the test here if there is no error, since the next line dereferences it.
        ASSERT_TRUE(parsed.error) << c.name;
        EXPECT_EQ(*parsed.error, c.expected) << c.name;
    }
}

TEST(BinaryFrame, AcceptedEdges) {
    // Valid kinds are 1 to 6 and then 255; the gap between them is rejected.
    for (std::uint8_t kind : {1, 2, 3, 4, 5, 6, 255}) {
        const auto parsed = parse_binary_frame(header(kind, 0, 0));
        ASSERT_TRUE(parsed.frame) << int(kind);
        EXPECT_EQ(static_cast<std::uint8_t>(parsed.frame->kind), kind);
        EXPECT_TRUE(parsed.frame->payload.empty());
    }
    // The limit is inclusive: exactly 1 MiB passes, while the rejection table has one byte more
    // failing.
    const auto max = parse_binary_frame(header(1, 1'048'576, 1'048'576, 0x5a));
    ASSERT_TRUE(max.frame);
    EXPECT_EQ(max.frame->payload, Bytes(1'048'576, 0x5a));
}

TEST(BinaryFrame, KindNamesAndBytes) {
    const std::vector<std::pair<BinaryMessageType, const char*>> names = {
        {BinaryMessageType::AudioChunk, "AudioChunk"},
        {BinaryMessageType::Ping, "Ping"},
        {BinaryMessageType::Pong, "Pong"},
        {BinaryMessageType::Transcript, "Transcript"},
        {BinaryMessageType::AiStream, "AiStream"},
        {BinaryMessageType::AiComplete, "AiComplete"},
        {BinaryMessageType::Error, "Error"},
    };
    for (const auto& [kind, name] : names) {
        EXPECT_EQ(binary_message_type_name(kind), name);
        // Converting to a byte and back must give the same kind, so the name table also covers the
        // numeric mapping.
        EXPECT_EQ(binary_message_type_from_byte(static_cast<std::uint8_t>(kind)), kind);
    }
    // Held as int so that a failure prints a number, where a uint8_t would print as a character.
    for (int b : {0, 7, 100, 254})
        EXPECT_FALSE(binary_message_type_from_byte(static_cast<std::uint8_t>(b))) << b;
}

}  // namespace
}  // namespace orvane::network
