#include "platform/linux/x11_client.hpp"

#include <X11/Xlib.h>
// Only for the connection's resource mask, which Xlib keeps in its private
// part of the display; kept to this file for its many macros.
#include <X11/Xlibint.h>

namespace orvane::platform::linux {

bool same_client(Display* display, unsigned long a, unsigned long b) {
    const XID client_bits = ~display->resource_mask;
    return a != 0 && b != 0 && (a & client_bits) == (b & client_bits);
}

}  // namespace orvane::platform::linux
