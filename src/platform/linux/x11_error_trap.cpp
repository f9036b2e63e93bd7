#include "platform/linux/x11_error_trap.hpp"

#include <atomic>

namespace orvane::platform::linux {
namespace {

std::mutex& trap_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The trap in force; errors of its display are recorded there.
std::atomic<X11ErrorTrap*> active_trap{nullptr};

}  // namespace

int trap_handler(Display* display, XErrorEvent* event) {
    X11ErrorTrap* trap = active_trap.load();
    if (trap && display == trap->display_) {
        if (trap->error_code_ == 0) {
            trap->error_code_ = event->error_code;
            char text[160] = {};
            XGetErrorText(display, event->error_code, text, sizeof text);
            trap->error_text_ = text;
        }
        return 0;
    }
    if (trap && trap->previous_) return trap->previous_(display, event);
    return 0;
}

X11ErrorTrap::X11ErrorTrap(Display* display) : lock_(trap_mutex()), display_(display) {
    XSync(display_, False);
    previous_ = XSetErrorHandler(trap_handler);
    active_trap.store(this);
}

X11ErrorTrap::~X11ErrorTrap() { finish(); }

int X11ErrorTrap::finish() {
    if (!finished_) {
        finished_ = true;
        XSync(display_, False);
        XSetErrorHandler(previous_);
        active_trap.store(nullptr);
    }
    return error_code_;
}

}  // namespace orvane::platform::linux
