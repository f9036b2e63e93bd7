/*
 * Draws the icon in code from signed distances: each pixel centre is measured against a rounded
 * square and five bars, and the distances become coverages between 0 and 1. The square's coverage
 * sets the alpha, the bars' share of it the grey level. The first call fills a static array that
 * later calls hand out again as a view.
 */
#include "app_config/window_icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane::app_config {
namespace {

constexpr int size = 256;

// Signed distance to a rounded rectangle centred at (cx, cy).
double rounded_box(double x, double y, double cx, double cy, double half_w, double half_h,
                   double radius) {
    // Negative inside, positive outside: at the square's centre qx and qy are -64, so the result
    // is -64 - 48 = -112, the distance to the nearest side.
    const double qx = std::abs(x - cx) - half_w + radius;
    const double qy = std::abs(y - cy) - half_h + radius;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// Coverage of a pixel by a shape from its signed distance (one pixel of soft edge).
double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

std::array<std::uint8_t, size * size * 4> draw() {
    std::array<std::uint8_t, size * size * 4> pixels{};
    constexpr std::array<double, 5> bar_heights = {64, 120, 168, 104, 56};
    constexpr double bar_half_width = 10;
    constexpr double bar_spacing = 38;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            const double x = px + 0.5;
            const double y = py + 0.5;
            const double square = coverage(rounded_box(x, y, 128, 128, 112, 112, 48));
            double bar = 0;
            for (std::size_t i = 0; i < bar_heights.size(); ++i) {
                // Centres fall at x = 52, 90, 128, 166 and 204.
                const double cx = 128 + (static_cast<double>(i) - 2) * bar_spacing;
                bar = std::max(bar, coverage(rounded_box(x, y, cx, 128, bar_half_width,
                                                         bar_heights[i] / 2, bar_half_width)));
            }
            bar = std::min(bar, square);
            // Colour is not premultiplied by alpha, hence the division; the cap above keeps the
            // ratio within 1 so it fits a byte, and the test avoids dividing by zero.
            const auto white =
                static_cast<std::uint8_t>(std::lround(255 * (square > 0 ? bar / square : 0)));
            std::uint8_t* p = &pixels[static_cast<std::size_t>(py * size + px) * 4];
            p[0] = p[1] = p[2] = white;
            p[3] = static_cast<std::uint8_t>(std::lround(255 * square));
        }
    }
    return pixels;
}

}  // namespace

platform::RgbaImage default_window_icon() {
    static const std::array<std::uint8_t, size* size* 4> pixels = draw();
    return {std::span<const std::uint8_t>(pixels.data(), pixels.size()), size, size};
}

}  // namespace orvane::app_config
