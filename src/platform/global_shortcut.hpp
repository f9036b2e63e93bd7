#pragma once

// The system-wide shortcut service: registers key combinations that reach
// this program whichever window has the focus, and reports every press and
// every release of a registered one. Implementations:
// linux/global_shortcut_x11 (a key grab on the X root window, on a thread and
// display connection of its own) and headless/global_shortcut_recording
// (tests).
//
// The shell creates one and hands it to the rest of the program as managed
// state of the application handle: app->manage<GlobalShortcut>(service);
// app->state<GlobalShortcut>() reaches it again.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/shortcut_text.hpp"

namespace orvane::platform {

enum class ShortcutState { Pressed, Released };

// "Pressed" / "Released".
std::string_view shortcut_state_name(ShortcutState state);

class GlobalShortcut {
  public:
    // Called for each press and release of a registered combination, on the
    // service's own thread: it must return quickly and never wait for the
    // service (hand the work to a task). Holding the keys gives one press;
    // key repeat is not reported.
    using Handler = std::function<void(const Shortcut&, ShortcutState)>;

    virtual ~GlobalShortcut() = default;

    // The service's parser; see parse_shortcut.
    static core::Result<Shortcut> parse(std::string_view text) { return parse_shortcut(text); }

    // false when the service cannot work here at all (no display); the reason
    // says why, and every registration fails with it.
    virtual bool available() const = 0;
    virtual std::string unavailable_reason() const = 0;

    // Registers the combination system-wide. Fails with a readable reason when
    // it is already registered here, when another program holds it, or when the
    // keyboard has no key for it. May be called from any thread.
    virtual core::Result<void> register_shortcut(const Shortcut& shortcut) = 0;
    // Releases exactly what the registration took. Fails when it was not registered.
    virtual core::Result<void> unregister_shortcut(const Shortcut& shortcut) = 0;
    virtual bool is_registered(const Shortcut& shortcut) const = 0;

    // Installs (or, with an empty handler, removes) the press/release handler;
    // any time, from any thread. Edges without a handler are dropped.
    void set_handler(Handler handler);

  protected:
    // Calls the handler outside the service's locks.
    void deliver(const Shortcut& shortcut, ShortcutState state);

  private:
    std::mutex handler_mutex_;
    std::shared_ptr<Handler> handler_;
};

}  // namespace orvane::platform
