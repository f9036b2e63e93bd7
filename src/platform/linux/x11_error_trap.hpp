#pragma once

// X11 reports the failure of a request (a refused key grab, a bad keymap
// change) later and to one process-wide handler, whose default ends the
// process. A trap catches the errors of one display connection for a short
// stretch of requests:
//
//   X11ErrorTrap trap(display);
//   XGrabKey(display, ...);
//   if (const int code = trap.finish()) ... trap.error_text() ...
//
// It rests on XErrorScope, the one process-wide handler every X11 piece of
// the program shares: errors of other connections (the toolkit's) still reach
// the handler that was installed before, and threads trap independently.

#include <X11/Xlib.h>

#include <optional>
#include <string>

#include "platform/linux/x11_error_scope.hpp"

namespace orvane::platform::linux {

class X11ErrorTrap {
  public:
    // Flushes the connection first, so errors of earlier requests do not count.
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits until the server has handled every request made so far and puts the
    // previous handler back. Answers the code of the first error (0 = none).
    int finish();
    // The server's name for the first error, e.g. "BadAccess (attempt to access
    // private resource denied)"; empty when there was none.
    const std::string& error_text() const { return error_text_; }

  private:
    Display* display_;
    std::optional<XErrorScope> scope_;
    bool finished_ = false;
    int error_code_ = 0;
    std::string error_text_;
};

}  // namespace orvane::platform::linux
