#pragma once

// The global shortcut on X11: a passive key grab on the root window for every
// combination of the Caps/Num/Scroll Lock states, on an X11Worker (a thread
// and display connection of its own), so registering never needs the
// toolkit's loop (the start-up waits for the first registration on the main
// thread). Requests from other threads are handed to that thread, and their
// result is awaited for a bounded time. The server's detectable key
// repeat is switched on for this connection: holding the keys gives one press
// and, on letting go, one release.

#include <chrono>
#include <memory>
#include <string>

#include "platform/global_shortcut.hpp"

namespace orvane::platform::linux {

class X11GlobalShortcut final : public GlobalShortcut {
  public:
    struct Options {
        // Empty = $DISPLAY.
        std::string display_name;
        // How long a caller waits for the shortcut thread to take up a request.
        std::chrono::milliseconds request_timeout{2000};
    };

    explicit X11GlobalShortcut(Options options);
    X11GlobalShortcut() : X11GlobalShortcut(Options{}) {}
    // Releases every grab, stops the thread and closes the connection.
    ~X11GlobalShortcut() override;
    X11GlobalShortcut(const X11GlobalShortcut&) = delete;
    X11GlobalShortcut& operator=(const X11GlobalShortcut&) = delete;

    bool available() const override;
    std::string unavailable_reason() const override;
    core::Result<void> register_shortcut(const Shortcut& shortcut) override;
    core::Result<void> unregister_shortcut(const Shortcut& shortcut) override;
    bool is_registered(const Shortcut& shortcut) const override;

    // Whether the server agreed to report held keys without release/press pairs.
    bool detectable_auto_repeat() const;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::platform::linux
