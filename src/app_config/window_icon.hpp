#pragma once

#include "platform/app_context.hpp"

namespace orvane::app_config {

// The default icon of both windows and the tray: 256 x 256 RGBA, a black
// rounded square carrying five white rounded bars of different heights (a
// sound wave), transparent outside the square. Drawn once; the pixels stay
// unchanged for the life of the process and are referenced, never copied.
platform::RgbaImage default_window_icon();

}  // namespace orvane::app_config
