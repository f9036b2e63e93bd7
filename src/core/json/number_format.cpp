/*
 * Formats doubles for JSON output and for error messages from one set of shortest digits.
 * shortest_digits() splits a number into its digits and the place of the decimal point, and both
 * formatters lay these out again. append_float() switches to an exponent for very large and very
 * small values; display_float() never does. Both handle zero and non-finite values before asking
 * for digits.
 */
#include "core/json/number_format.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace orvane::core::json {

namespace {

// The shortest decimal digits of |v| (v finite, non-zero) and the exponent of
// the first digit: |v| = 0.d1d2d3... * 10^point, i.e. d1 stands at 10^(point-1).
struct Digits {
    char buf[32];
    int count = 0;
    int point = 0;
};

Digits shortest_digits(double v) {
    char text[64];
    // Without a precision, to_chars gives the fewest digits that read back exactly. 1500 becomes
    // "1.5e+03", hence digits "15" and point 4.
    auto res = std::to_chars(text, text + sizeof text, std::fabs(v), std::chars_format::scientific);
    std::string_view s(text, static_cast<std::size_t>(res.ptr - text));
    Digits d;
    std::size_t e = s.find('e');
    for (std::size_t i = 0; i < e; ++i) {
        if (s[i] != '.') d.buf[d.count++] = s[i];
    }
    int exp = 0;
    // from_chars accepts a minus but not a plus, so the plus is stepped over.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
    d.point = exp + 1;
    return d;
}

}  // namespace

void append_float(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // The sign is written here because the digits come from |v|; signbit also catches -0.0.
    if (std::signbit(v)) out += '-';
    if (v == 0) {
        out += "0.0";
        return;
    }
    Digits d = shortest_digits(v);
    const int n = d.count;
    const int kk = d.point;  // digits before the decimal point
    const int k = kk - n;    // value = digits * 10^k
    std::string_view digits(d.buf, static_cast<std::size_t>(n));
    // For 1500, n is 2, kk is 4 and k is 2, giving "1500.0". 1e15 (kk 16) is still plain, 1e16 is
    // not.
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        // The point falls inside the digits: "1234" with kk 2 gives "12.34".
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // 0.00001 has kk -4 and is still written plainly; 0.000001 has kk -5 and becomes "1e-6".
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

std::string display_float(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    std::string out;
    if (std::signbit(v)) out += '-';
    if (v == 0) {
        out += "0.0";
        return out;
    }
    Digits d = shortest_digits(v);
    const int n = d.count;
    const int kk = d.point;
    std::string_view digits(d.buf, static_cast<std::size_t>(n));
    // There is no upper bound here: 1e20 has one digit and kk 21, so twenty zeros follow it.
    if (kk >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - n), '0');
        out += ".0";
    } else if (kk > 0) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    }
    return out;
}

}  // namespace orvane::core::json
