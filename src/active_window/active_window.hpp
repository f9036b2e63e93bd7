#pragma once

#include "active_window/active_window_records.hpp"

namespace orvane::active_window {

// The foreground application and page. This build has no probe that can
// tell them, so every member is absent on every call.
ActiveWindowInfo read_active_window();

// Whether read_active_window can ever answer anything but that empty window
// in this build: false here.
constexpr bool foreground_is_reported() { return false; }

}  // namespace orvane::active_window
