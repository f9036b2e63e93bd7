#pragma once

// _NET_WM_PING: a window that lists it in WM_PROTOCOLS answers the ping (a
// ClientMessage sent back to the root window) when its client reads it, so
// the answer says that client has read every event the server sent it before
// the ping, and has sent the requests it made while handling them.

#include <chrono>

namespace orvane::platform::linux {

class X11Worker;

// Pings `window` on the worker's connection (worker thread only) and waits
// for the answer, at most `bound`. False when the window takes no pings or
// did not answer in time. Other events read meanwhile go to the worker's
// event hook.
bool ping_window(X11Worker& worker, unsigned long window, std::chrono::milliseconds bound);

}  // namespace orvane::platform::linux
