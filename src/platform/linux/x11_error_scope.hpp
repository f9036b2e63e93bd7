#pragma once

// X11 reports a failed request asynchronously, through one process-wide error
// handler whose default ends the process. XErrorScope catches the errors of
// the requests a thread makes on one display connection while the scope is
// open: open the scope, make the requests, call sync() for the first error
// code. Errors on our own connections outside any scope are logged and
// dropped; errors on other connections (the toolkit's) go to the handler that
// was installed before ours.

#include <X11/Xlib.h>

namespace orvane::platform::linux {

class XErrorScope {
  public:
    explicit XErrorScope(Display* display);
    ~XErrorScope();
    XErrorScope(const XErrorScope&) = delete;
    XErrorScope& operator=(const XErrorScope&) = delete;

    // Waits until the server has handled every request so far; answers the
    // first error code caught in this scope (Success, 0, when none).
    int sync();

    // Marks a connection as ours (its stray errors are logged, not fatal) and
    // installs the handler; adopting a connection twice is harmless. Call right
    // after XOpenDisplay; forget before XCloseDisplay.
    static void adopt(Display* display);
    static void forget(Display* display);

  private:
    friend int dispatch_x_error(Display*, XErrorEvent*);
    Display* display_;
    XErrorScope* outer_;
    int error_ = 0;
};

}  // namespace orvane::platform::linux
