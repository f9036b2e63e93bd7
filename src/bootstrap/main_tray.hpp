#pragma once

// The tray icon `main-tray`, brought up once by the setup hook.

#include "core/result.hpp"
#include "platform/app.hpp"

namespace orvane::application::state {
struct AppState;
}

namespace orvane::bootstrap {

// Reads whether an access token is cached, logs "User logged in: {}", builds
// the menu for that state and shows the icon `main-tray` with it. Manages the
// `TrayMenu` that later rebuilds the menu, so the sign-in paths find it. The
// icon goes on the managed `platform::Tray` when there is one (tests put a
// recording one there), otherwise on the desktop's own, which is then managed.
// Main thread. The failure text stops the setup.
core::Result<void> install_main_tray(const platform::AppHandlePtr& app,
                                     const application::state::AppState& state);

}  // namespace orvane::bootstrap
