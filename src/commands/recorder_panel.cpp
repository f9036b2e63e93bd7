#include "commands/recorder_panel.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>

#include "core/saturate.hpp"
#include "platform/app.hpp"

namespace orvane::commands::recorder_panel {

core::Result<void> set_recorder_panel_top_left(platform::AppHandle& app, double x, double y) {
    if (std::isnan(x) || std::isnan(y)) return core::fail("坐标不能为 NaN");
    if (std::isinf(x) || std::isinf(y)) return core::fail("坐标不能为无限大");
    if (std::fabs(x) > max_coordinate || std::fabs(y) > max_coordinate) {
        // The text names the permitted range, not the coordinates given.
        return core::fail(
            fmt::format("坐标超出有效范围 ({}, {})", -max_coordinate, max_coordinate));
    }
    if (!app.has_window(platform::main_window_label)) return {};
    // The range check keeps both far inside 32 bits; clamp_cast still saturates.
    (void)app.set_window_position(platform::main_window_label, core::clamp_cast<std::int32_t>(x),
                                  core::clamp_cast<std::int32_t>(y));
    return {};
}

}  // namespace orvane::commands::recorder_panel
