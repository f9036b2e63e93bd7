// A libopus encoder for the recorder's 20 ms mono frames.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/result.hpp"

struct OpusEncoder;

namespace orvane::audio {

class OpusFrameEncoder {
  public:
    // Mono, VoIP application. Failure: "opus_encoder_create: <libopus text>".
    static core::Result<std::unique_ptr<OpusFrameEncoder>> create(std::uint32_t sample_rate);
    ~OpusFrameEncoder();
    OpusFrameEncoder(const OpusFrameEncoder&) = delete;
    OpusFrameEncoder& operator=(const OpusFrameEncoder&) = delete;

    // Failure: "opus_encoder_ctl: <libopus text>".
    core::Result<void> set_bitrate(std::int32_t bits_per_second);
    // One frame into one packet of at most max_bytes. Failure: "opus_encode: <libopus text>".
    core::Result<std::vector<std::uint8_t>> encode(std::span<const std::int16_t> frame,
                                                   std::size_t max_bytes = 4000);

  private:
    explicit OpusFrameEncoder(::OpusEncoder* encoder) : encoder_(encoder) {}
    ::OpusEncoder* encoder_;
    // Room for the largest packet; each result is copied out at its own size.
    std::vector<std::uint8_t> scratch_;
};

}  // namespace orvane::audio
