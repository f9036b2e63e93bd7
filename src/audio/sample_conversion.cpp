/*
 * Converts a device block to mono 16-bit samples, then thins it out to the output rate.
 * block_to_mono picks the path by sample type and channel count, and resample_block works on its
 * mono result. No state is kept between calls, so each block is converted independently.
 */
#include "audio/sample_conversion.hpp"

#include <cmath>

namespace orvane::audio {
namespace {

std::int16_t scale_float(float v) {
    float scaled = v * 32767.0f;
    // NaN passes both clamps, as its comparisons are false, and converting it to an integer is
    // undefined. Otherwise 0.5 gives 16383.5, cut to 16383, and 1.5 is clamped to 32767.
    if (std::isnan(scaled)) return 0;
    if (scaled < -32768.0f) scaled = -32768.0f;
    if (scaled > 32767.0f) scaled = 32767.0f;
    return static_cast<std::int16_t>(scaled);  // truncates toward zero
}

}  // namespace

std::int16_t convert_sample(std::int16_t s) { return s; }
// Moves the unsigned midpoint to zero: 0 becomes -32768, 32768 becomes 0 and 65535 becomes 32767.
std::int16_t convert_sample(std::uint16_t s) {
    return static_cast<std::int16_t>(static_cast<std::int32_t>(s) - 32768);
}
std::int16_t convert_sample(float s) { return scale_float(s); }

// channels must not be 0. Three samples {100, 200, 300} in stereo give {150, 150}, the last being
// 300 / 2.
std::vector<std::int16_t> downmix_to_mono(std::span<const std::int16_t> block,
                                          std::uint16_t channels) {
    std::vector<std::int16_t> out;
    out.reserve((block.size() + channels - 1) / channels);
    for (std::size_t i = 0; i < block.size(); i += channels) {
        std::int64_t sum = 0;
        for (std::size_t c = i; c < std::min(block.size(), i + channels); ++c) sum += block[c];
        out.push_back(static_cast<std::int16_t>(sum / channels));
    }
    return out;
}

std::vector<std::int16_t> downmix_to_mono(std::span<const std::uint16_t> block,
                                          std::uint16_t channels) {
    std::vector<std::int16_t> out;
    out.reserve((block.size() + channels - 1) / channels);
    for (std::size_t i = 0; i < block.size(); i += channels) {
        // Removing the midpoint before summing keeps silence at 0. Even 65535 channels at -32768
        // sum to -2147450880, which fits 32 bits.
        std::int32_t sum = 0;
        for (std::size_t c = i; c < std::min(block.size(), i + channels); ++c)
            sum += static_cast<std::int32_t>(block[c]) - 32768;
        out.push_back(static_cast<std::int16_t>(sum / channels));
    }
    return out;
}

std::vector<std::int16_t> downmix_to_mono(std::span<const float> block, std::uint16_t channels) {
    std::vector<std::int16_t> out;
    out.reserve((block.size() + channels - 1) / channels);
    for (std::size_t i = 0; i < block.size(); i += channels) {
        float sum = 0.0f;
        for (std::size_t c = i; c < std::min(block.size(), i + channels); ++c) sum += block[c];
        // Averaging comes before clamping, so {1.5, 0.5} gives 1.0 and thus 32767.
        out.push_back(scale_float(sum / static_cast<float>(channels)));
    }
    return out;
}

std::vector<std::int16_t> block_to_mono(const platform::SampleBlock& block,
                                        std::uint16_t channels) {
    return std::visit(
        [channels](auto samples) {
            // A count of 0 also takes the per-sample path below, which keeps it away from the
            // divisions in downmix_to_mono.
            if (channels >= 2) return downmix_to_mono(samples, channels);
            std::vector<std::int16_t> out(samples.size());
            for (std::size_t i = 0; i < samples.size(); ++i) out[i] = convert_sample(samples[i]);
            return out;
        },
        block);
}

// ratio is input rate over output rate and must be above 0. At 48 kHz to 16 kHz it is 3, so 480
// samples become 160 and output 1 is input 3. A ratio below 1 repeats samples.
std::vector<std::int16_t> resample_block(std::span<const std::int16_t> block, double ratio) {
    const std::size_t n = block.size();
    const auto out_len = static_cast<std::size_t>(static_cast<double>(n) / ratio);
    std::vector<std::int16_t> out(out_len);
    for (std::size_t i = 0; i < out_len; ++i) {
        const auto index = static_cast<std::size_t>(static_cast<double>(i) * ratio);
        out[i] = index < n ? block[index] : 0;
    }
    return out;
}

bool needs_resample(double ratio) { return ratio < 0.99 || ratio > 1.01; }

}  // namespace orvane::audio
