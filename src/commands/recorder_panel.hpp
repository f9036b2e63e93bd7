#pragma once

#include "core/result.hpp"

namespace orvane::platform {
class AppHandle;
}

// Placing the floating recorder panel (window `main`) where the user interface
// wants it. Showing and hiding it are AppHandle::show_main_window and
// hide_main_window.
namespace orvane::commands::recorder_panel {

// Coordinates beyond this distance from the origin, in either direction, are
// refused: no display arrangement reaches further.
inline constexpr double max_coordinate = 7680.0;

// `set_recorder_panel_top_left`: checks x and y (NaN first, then infinity, then
// the range), then moves the panel's outer top-left corner to (x, y) in
// physical screen pixels, each truncated toward zero. Without a window `main`,
// or when the window refuses the move, the checked call still succeeds.
core::Result<void> set_recorder_panel_top_left(platform::AppHandle& app, double x, double y);

}  // namespace orvane::commands::recorder_panel
