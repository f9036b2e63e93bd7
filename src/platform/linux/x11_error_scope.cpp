/*
 * Sorts X errors by connection and thread. Open scopes form a per-thread list, innermost first,
 * and dispatch_x_error stores the code in the nearest one on the same display. Without such a
 * scope, an adopted display gets a log line and any other goes to the handler saved when the first
 * adopt() installed this one.
 */
#include "platform/linux/x11_error_scope.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/logging/logging.hpp"

namespace orvane::platform::linux {

namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::platform::linux::x11");
    return logger;
}

// Xlib calls the handler on the thread that reads the error, which is the
// thread using that connection, so the open scopes are per thread.
thread_local XErrorScope* innermost = nullptr;

std::mutex registry_mutex;
std::vector<Display*> own_displays;
XErrorHandler previous_handler = nullptr;
std::once_flag install_once;

bool is_own(Display* display) {
    std::lock_guard lock(registry_mutex);
    return std::find(own_displays.begin(), own_displays.end(), display) != own_displays.end();
}

}  // namespace

int dispatch_x_error(Display* display, XErrorEvent* event) {
    // Nested scopes may be on different displays: with one open on A and a newer one on B, an
    // error on A passes over B's scope.
    for (XErrorScope* scope = innermost; scope; scope = scope->outer_) {
        if (scope->display_ == display) {
            // Keeps the first error, as later ones are often its consequences.
            if (scope->error_ == Success) scope->error_ = event->error_code;
            return 0;
        }
    }
    if (is_own(display)) {
        log()->warn("Unexpected X error {} (request {}.{})", static_cast<int>(event->error_code),
                    static_cast<int>(event->request_code), static_cast<int>(event->minor_code));
        return 0;
    }
    // Copied under the lock but called after it, so the foreign handler does not run with the
    // registry locked.
    XErrorHandler previous;
    {
        std::lock_guard lock(registry_mutex);
        previous = previous_handler;
    }
    return previous ? previous(display, event) : 0;
}

XErrorScope::XErrorScope(Display* display) : display_(display), outer_(innermost) {
    // Errors of requests made before the scope belong to whoever made them.
    XSync(display_, False);
    innermost = this;
}

XErrorScope::~XErrorScope() {
    // Late errors must arrive while this scope is still on the list. Scopes on a thread have to
    // close in reverse order of opening, or the list would point at a dead one.
    XSync(display_, False);
    innermost = outer_;
}

int XErrorScope::sync() {
    XSync(display_, False);
    return error_;
}

void XErrorScope::adopt(Display* display) {
    std::call_once(install_once, [] {
        XErrorHandler previous = XSetErrorHandler(dispatch_x_error);
        std::lock_guard lock(registry_mutex);
        previous_handler = previous;
    });
    std::lock_guard lock(registry_mutex);
    if (std::find(own_displays.begin(), own_displays.end(), display) == own_displays.end()) {
        own_displays.push_back(display);
    }
}

void XErrorScope::forget(Display* display) {
    std::lock_guard lock(registry_mutex);
    own_displays.erase(std::remove(own_displays.begin(), own_displays.end(), display),
                       own_displays.end());
}

}  // namespace orvane::platform::linux
