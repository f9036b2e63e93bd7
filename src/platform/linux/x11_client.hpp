#pragma once

// Whether two X11 resources (windows) were made by the same client
// connection: the server gives each client a base for its resource ids and
// the same mask of id bits to every client, so the bits outside the mask name
// the client. A paste's target fetches the clipboard through a window of its
// own connection, which tells its fetch from a clipboard watcher's.

struct _XDisplay;

namespace orvane::platform::linux {

bool same_client(_XDisplay* display, unsigned long a, unsigned long b);

}  // namespace orvane::platform::linux
