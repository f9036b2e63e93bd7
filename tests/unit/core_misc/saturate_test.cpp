/*
 * Checks arithmetic and casts that stop at the limits of the result type instead of wrapping or
 * being undefined. Each group mixes ordinary values, which must come out exact, with values just
 * past a limit, which must give that limit.
 */
#include "core/saturate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvane::core;

namespace {

constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
constexpr auto i64min = std::numeric_limits<std::int64_t>::min();

TEST(Saturate, Unsigned) {
    EXPECT_EQ(saturating_add(std::uint64_t{2}, std::uint64_t{3}), 5u);
    EXPECT_EQ(saturating_add(u64max, std::uint64_t{1}), u64max);
    EXPECT_EQ(saturating_sub(std::uint64_t{3}, std::uint64_t{5}), 0u);
    EXPECT_EQ(saturating_sub(std::uint64_t{5}, std::uint64_t{3}), 2u);
    // The true product is about 1.5 times the maximum.
    EXPECT_EQ(saturating_mul(u64max / 2, std::uint64_t{3}), u64max);
    EXPECT_EQ(saturating_mul(std::uint64_t{1000}, std::uint64_t{1000}), 1'000'000u);
}

TEST(Saturate, Signed) {
    EXPECT_EQ(saturating_add(i64max, std::int64_t{1}), i64max);
    EXPECT_EQ(saturating_add(i64min, std::int64_t{-1}), i64min);
    EXPECT_EQ(saturating_add(std::int64_t{-5}, std::int64_t{3}), -2);
    EXPECT_EQ(saturating_sub(i64min, std::int64_t{1}), i64min);
    // The true result is 2^63, one more than the signed maximum, because the negative range is one
    // larger.
    EXPECT_EQ(saturating_sub(std::int64_t{0}, i64min), i64max);
    EXPECT_EQ(saturating_mul(i64min, std::int64_t{-1}), i64max);
    // The sign of the true product picks the limit: a positive factor times a negative one stops
    // at the minimum.
    EXPECT_EQ(saturating_mul(i64max, std::int64_t{-2}), i64min);
    EXPECT_EQ(saturating_mul(std::int64_t{-4}, std::int64_t{5}), -20);
}

TEST(Saturate, ClampCast) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // NaN has no nearest limit and gives 0 for signed and unsigned types alike.
    EXPECT_EQ(clamp_cast<std::int64_t>(nan), 0);
    EXPECT_EQ(clamp_cast<std::uint64_t>(nan), 0u);
    EXPECT_EQ(clamp_cast<std::int64_t>(inf), i64max);
    EXPECT_EQ(clamp_cast<std::int64_t>(-inf), i64min);
    // 2^63 is about 9.22e18, so 9.3e18 is just out of range; likewise 1.9e19 below exceeds 2^64,
    // about 1.84e19.
    EXPECT_EQ(clamp_cast<std::int64_t>(9.3e18), i64max);
    EXPECT_EQ(clamp_cast<std::int64_t>(-9.3e18), i64min);
    EXPECT_EQ(clamp_cast<std::uint64_t>(1.9e19), u64max);
    EXPECT_EQ(clamp_cast<std::uint64_t>(-1.0), 0u);
    EXPECT_EQ(clamp_cast<std::uint64_t>(-0.5), 0u);
    EXPECT_EQ(clamp_cast<std::int64_t>(-2.9), -2);  // the fraction goes towards zero
    // Dropping the fraction gives exactly the maximum of 2^32 - 1, while the next case, 2^32, is
    // one too large and is clamped to the same value.
    EXPECT_EQ(clamp_cast<std::uint32_t>(4294967295.7), 4294967295u);
    EXPECT_EQ(clamp_cast<std::uint32_t>(4294967296.0), 4294967295u);
    EXPECT_EQ(clamp_cast<std::int32_t>(-2147483648.9), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(clamp_cast<std::uint8_t>(300.0), 255u);
    EXPECT_EQ(clamp_cast<std::int64_t>(1234.99), 1234);
}

}  // namespace
