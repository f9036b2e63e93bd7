#pragma once

// The dictation shortcut at start-up: the press/release handler installed on
// the global-shortcut service (app.state<platform::GlobalShortcut>()) with
// set_handler, and the stored shortcut bound
// (application/services/shortcut_binding.hpp).

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "core/result.hpp"
#include "platform/app.hpp"
#include "platform/global_shortcut.hpp"

namespace orvane::application::state {
struct AppState;
}

namespace orvane::bootstrap::shortcuts {

// The service's press/release handler: drops repeated edges and hands each
// accepted one to the dictation, in order, without waiting. Runs on the
// service's thread.
void on_global_shortcut(const platform::AppHandlePtr& app, const platform::Shortcut& shortcut,
                        platform::ShortcutState event);

// Installs on_global_shortcut on the managed global-shortcut service (nothing
// when none is managed). The handler holds the application weakly.
void install_shortcut_handler(const platform::AppHandlePtr& app);

// Installs the press/release handler, then registers the stored shortcut (or
// the default) at start-up, and records whether it is in service.
boost::asio::awaitable<core::Result<void>> restore_shortcut_binding(
    platform::AppHandlePtr app, std::shared_ptr<application::state::AppState> state);

}  // namespace orvane::bootstrap::shortcuts
