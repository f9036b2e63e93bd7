#pragma once

#include <cstdint>
#include <vector>

namespace orvane::audio {

// One Opus packet, or one block of 16-bit little-endian samples, with its
// number within the recording (for the logs; only the bytes are forwarded).
struct EncodedChunk {
    std::vector<std::uint8_t> data;
    std::uint32_t index = 0;
};

}  // namespace orvane::audio
