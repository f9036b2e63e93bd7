/*
 * Checks the two steps that turn a device block into 16 kHz mono: block_to_mono, which averages
 * the channels into 16-bit samples, and resample_block, which picks samples by a rate ratio.
 * needs_resample decides whether the second step is needed at all. The expected values pin down
 * rounding, clamping and incomplete frames exactly, so a change of arithmetic shows up as a
 * changed number.
 */
#include "audio/sample_conversion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::audio {
namespace {

using platform::SampleBlock;

struct MonoCase {
    const char* name;
    std::uint16_t channels;
    std::vector<std::int16_t> expected;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SampleConversion, EachFormatWithOneTwoAndSixChannels) {
    const std::vector<std::int16_t> i16_mono{100, -101, -3, 0, 32767, -32768};
    const std::vector<std::int16_t> i16_stereo{100, -101, -3, 0, -32768, -32768, 7};
    // Seven values in stereo leave half a frame at the end. It is still divided by the full
    // channel count, as in the six-channel data, where the last 6 + 6 gives 12 / 6 = 2.
    const std::vector<std::int16_t> i16_six{10, 10, 10, 10, 10, 10, -7, 0, 0, 0, 0, 0, 6, 6};
    const std::vector<std::uint16_t> u16_mono{0, 32768, 65535};
    const std::vector<std::uint16_t> u16_stereo{0, 65535, 0, 0, 65535};
    const std::vector<std::uint16_t> u16_six{0,     0,     0,     0,     0,     0,    65535,
                                             65535, 65535, 65535, 65535, 65535, 32769};
    // Out-of-range values clamp, and NaN becomes 0. Scaling is by 32767, so -1.0 gives -32767 and
    // only values below it reach -32768; 0.5 gives 16383.5, cut to 16383.
    const std::vector<float> f32_mono{1.5f, -1.5f, 1.0f, -1.0f, kNaN, 2.0f, -2.0f, 0.5f, -0.5f};
    // The lone -2.0 is averaged before it is clamped: -2 / 2 = -1, hence -32767.
    const std::vector<float> f32_stereo{1.0f, 0.0f, kNaN, 0.0f, 2.0f, 2.0f, -2.0f};
    const std::vector<float> f32_six{1, 1, 1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -6.0f};

    struct Case {
        const char* name;
        // Made from a span over the vectors above, which must therefore outlive the cases.
        SampleBlock block;
        std::uint16_t channels;
        std::vector<std::int16_t> expected;
    };
    const Case cases[] = {
        {"I16 mono", std::span<const std::int16_t>(i16_mono), 1, {100, -101, -3, 0, 32767, -32768}},
        // (100, -101) -> 0, (-3, 0) -> -1 (truncated toward zero), lone 7 -> 7 / 2
        {"I16 stereo", std::span<const std::int16_t>(i16_stereo), 2, {0, -1, -32768, 3}},
        {"I16 six", std::span<const std::int16_t>(i16_six), 6, {10, -1, 2}},
        {"U16 mono", std::span<const std::uint16_t>(u16_mono), 1, {-32768, 0, 32767}},
        {"U16 stereo", std::span<const std::uint16_t>(u16_stereo), 2, {0, -32768, 16383}},
        {"U16 six", std::span<const std::uint16_t>(u16_six), 6, {-32768, 32767, 0}},
        {"F32 mono",
         std::span<const float>(f32_mono),
         1,
         {32767, -32768, 32767, -32767, 0, 32767, -32768, 16383, -16383}},
        {"F32 stereo", std::span<const float>(f32_stereo), 2, {16383, 0, 32767, -32767}},
        {"F32 six", std::span<const float>(f32_six), 6, {32767, 16383, -32767}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(block_to_mono(c.block, c.channels), c.expected) << c.name;
    }
}

TEST(SampleConversion, ZeroChannelsAreTakenSampleBySample) {
    // Zero must act like one channel, as it cannot serve as a divisor.
    const std::vector<std::uint16_t> block{0, 65535};
    EXPECT_EQ(block_to_mono(std::span<const std::uint16_t>(block), 0),
              (std::vector<std::int16_t>{-32768, 32767}));
}

// Each value equals its index, so the output shows which input sample was picked.
std::vector<std::int16_t> ramp(std::size_t n) {
    std::vector<std::int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>(i);
    return v;
}

TEST(SampleConversion, ResamplingTakesTheNearestEarlierSamplePerBlock) {
    const auto r48 = resample_block(ramp(480), 48000.0 / 16000.0);
    ASSERT_EQ(r48.size(), 160u);
    for (std::size_t i = 0; i < r48.size(); ++i)
        EXPECT_EQ(r48[i], static_cast<std::int16_t>(3 * i));

    const double r441 = 44100.0 / 16000.0;
    // 441 / 2.75625 is exactly 160. Sample 159 comes from 159 * 2.75625 = 438.24, so from index
    // 438.
    const auto r44 = resample_block(ramp(441), r441);
    ASSERT_EQ(r44.size(), 160u);
    for (std::size_t i = 0; i < r44.size(); ++i)
        EXPECT_EQ(r44[i], static_cast<std::int16_t>(
                              static_cast<std::size_t>(static_cast<double>(i) * r441)));
    EXPECT_EQ(r44[1], 2);
    EXPECT_EQ(r44[159], 438);

    struct Length {
        std::size_t in;
        double ratio;
        std::size_t out;
    };
    // Lengths truncate; nothing is carried from one block to the next.
    const Length lengths[] = {{1024, r441, 371}, {441, r441, 160},  {2, 3.0, 0},       {3, 3.0, 1},
                              {0, 3.0, 0},       {1000, 0.5, 2000}, {940, 2.9375, 320}};
    for (const Length& l : lengths)
        EXPECT_EQ(resample_block(ramp(l.in), l.ratio).size(), l.out) << l.in;

    // Upsampling repeats samples and never reads past the block.
    EXPECT_EQ(resample_block(ramp(3), 0.5), (std::vector<std::int16_t>{0, 0, 1, 1, 2, 2}));
}

TEST(SampleConversion, RatesWithinOnePercentPassThrough) {
    struct Band {
        std::uint32_t rate;
        bool resample;
    };
    // One percent of 16000 is 160, and both edges, 15840 and 16160, still pass through.
    const Band bands[] = {{15839, true}, {15840, false}, {16000, false}, {16160, false},
                          {16161, true}, {44100, true},  {48000, true},  {8000, true}};
    for (const Band& b : bands) EXPECT_EQ(needs_resample(b.rate / 16000.0), b.resample) << b.rate;
}

}  // namespace
}  // namespace orvane::audio
