/*
 * Holds the press/release handler and passes each edge on to it. deliver copies the shared pointer
 * under the lock but calls outside it, so a handler may call set_handler, and one replaced
 * meanwhile lives until its call ends.
 */
#include "platform/global_shortcut.hpp"

#include <memory>

namespace orvane::platform {

std::string_view shortcut_state_name(ShortcutState state) {
    return state == ShortcutState::Pressed ? "Pressed" : "Released";
}

void GlobalShortcut::set_handler(Handler handler) {
    // An empty function becomes a null pointer, the one case deliver has to test.
    auto shared = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr;
    std::lock_guard lock(handler_mutex_);
    handler_ = std::move(shared);
}

void GlobalShortcut::deliver(const Shortcut& shortcut, ShortcutState state) {
    std::shared_ptr<Handler> handler;
    {
        std::lock_guard lock(handler_mutex_);
        handler = handler_;
    }
    if (handler) (*handler)(shortcut, state);
}

}  // namespace orvane::platform
