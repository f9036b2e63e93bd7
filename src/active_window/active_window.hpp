#pragma once

#include "active_window/active_window_records.hpp"

namespace orvane::active_window {

// The foreground application and page. This build has no probe that can
// tell them, so every member is absent on every call.
ActiveWindowInfo read_active_window();

}  // namespace orvane::active_window
