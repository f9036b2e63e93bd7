// Turning the capture device's sample blocks into 16 kHz mono 16-bit samples:
// per-format conversion, downmixing, and block-wise decimation.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/audio_capture.hpp"

namespace orvane::audio {

// One sample as signed 16-bit: I16 as is, U16 shifted by 32768, F32 scaled by
// 32767, clamped and truncated toward zero (NaN gives 0).
std::int16_t convert_sample(std::int16_t s);
std::int16_t convert_sample(std::uint16_t s);
std::int16_t convert_sample(float s);

// Groups of `channels` interleaved samples to one mono sample each; a short
// last group is still divided by `channels`. Output length ceil(n / channels).
std::vector<std::int16_t> downmix_to_mono(std::span<const std::int16_t> block,
                                          std::uint16_t channels);
std::vector<std::int16_t> downmix_to_mono(std::span<const std::uint16_t> block,
                                          std::uint16_t channels);
std::vector<std::int16_t> downmix_to_mono(std::span<const float> block, std::uint16_t channels);

// A device block of any accepted format as mono 16-bit: sample by sample for
// fewer than 2 channels, through downmix_to_mono otherwise.
std::vector<std::int16_t> block_to_mono(const platform::SampleBlock& block, std::uint16_t channels);

// Nearest earlier sample, no filter, each block on its own: output length is
// n / ratio truncated; output i is input[trunc(i * ratio)] (0 past the end).
std::vector<std::int16_t> resample_block(std::span<const std::int16_t> block, double ratio);

// Ratios within 0.99..1.01 of the output rate are used unchanged.
bool needs_resample(double ratio);

}  // namespace orvane::audio
