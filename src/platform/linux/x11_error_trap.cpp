/*
 * Keeps one XErrorScope open from construction until the first finish(), or the destructor, then
 * holds the error code and its text, so later calls just repeat the stored answer.
 */
#include "platform/linux/x11_error_trap.hpp"

namespace orvane::platform::linux {

X11ErrorTrap::X11ErrorTrap(Display* display) : display_(display) {
    XErrorScope::adopt(display);
    scope_.emplace(display);
}

X11ErrorTrap::~X11ErrorTrap() { finish(); }

int X11ErrorTrap::finish() {
    if (!finished_) {
        finished_ = true;
        error_code_ = scope_->sync();
        scope_.reset();
        if (error_code_ != 0) {
            char text[160] = {};
            XGetErrorText(display_, error_code_, text, sizeof text);
            error_text_ = text;
        }
    }
    return error_code_;
}

}  // namespace orvane::platform::linux
