/*
 * Wraps one mono libopus encoder and turns its error codes into failed results. The encoder
 * carries state from frame to frame, so the frames of one stream must go through the same object,
 * in order and one call at a time.
 */
#include "audio/opus_encoder.hpp"

#include <fmt/format.h>
#include <opus/opus.h>

namespace orvane::audio {

core::Result<std::unique_ptr<OpusFrameEncoder>> OpusFrameEncoder::create(
    std::uint32_t sample_rate) {
    int error = OPUS_OK;
    ::OpusEncoder* encoder =
        opus_encoder_create(static_cast<opus_int32>(sample_rate), 1, OPUS_APPLICATION_VOIP, &error);
    if (error != OPUS_OK || !encoder)
        return core::fail(fmt::format("opus_encoder_create: {}", opus_strerror(error)));
    // The constructor is private, out of std::make_unique's reach; from here on the wrapper owns
    // the handle.
    return std::unique_ptr<OpusFrameEncoder>(new OpusFrameEncoder(encoder));
}

OpusFrameEncoder::~OpusFrameEncoder() { opus_encoder_destroy(encoder_); }

core::Result<void> OpusFrameEncoder::set_bitrate(std::int32_t bits_per_second) {
    int result = opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(bits_per_second));
    if (result != OPUS_OK)
        return core::fail(fmt::format("opus_encoder_ctl: {}", opus_strerror(result)));
    return {};
}

core::Result<std::vector<std::uint8_t>> OpusFrameEncoder::encode(
    std::span<const std::int16_t> frame, std::size_t max_bytes) {
    if (scratch_.size() < max_bytes) scratch_.resize(max_bytes);
    // libopus counts samples per channel, which for mono is the span's size. It must be a valid
    // Opus duration, such as 320 samples (20 ms) at 16 kHz.
    opus_int32 length = opus_encode(encoder_, frame.data(), static_cast<int>(frame.size()),
                                    scratch_.data(), static_cast<opus_int32>(max_bytes));
    if (length < 0) return core::fail(fmt::format("opus_encode: {}", opus_strerror(length)));
    return std::vector<std::uint8_t>(scratch_.begin(), scratch_.begin() + length);
}

}  // namespace orvane::audio
