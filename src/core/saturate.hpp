#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace orvane::core {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}
inline std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}
inline std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}
inline std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
}

// Converts a double to an integer the way a saturating cast does: the fraction
// is dropped (towards zero), NaN gives 0 and values outside the range give the
// nearest limit.
template <class I>
I clamp_cast(double d) {
    static_assert(std::is_integral_v<I>);
    using L = std::numeric_limits<I>;
    if (std::isnan(d)) return 0;
    // 2^digits is the first value above the range and exact in a double.
    const double upper = std::ldexp(1.0, L::digits);
    if (d >= upper) return L::max();
    if constexpr (std::is_signed_v<I>) {
        if (d <= -upper) return L::min();
    } else {
        if (d <= 0.0) return 0;
    }
    return static_cast<I>(d);
}

}  // namespace orvane::core
