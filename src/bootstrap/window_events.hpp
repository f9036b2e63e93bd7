#pragma once

// Window events of the running program: the settings window is never
// destroyed by the user. Closing it hides it, and the tray or a later launch
// brings it back; the program keeps running with no window on screen. A page
// that has loaded lets the tray read its microphones.

#include <string_view>

#include "platform/windows.hpp"

namespace orvane::bootstrap::window_events {

// Main thread, for every event of every window. A close request on
// `settings` is cancelled and the window hidden (a failed hide is ignored);
// a loaded page of any window reaches the tray menu (`TrayMenu::page_loaded`);
// everything else is left to the default handling.
void on_window_event(platform::AppHandle& app, std::string_view label,
                     platform::WindowEvent& event);

}  // namespace orvane::bootstrap::window_events
