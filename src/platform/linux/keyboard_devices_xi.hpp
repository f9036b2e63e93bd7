#pragma once

// Which keys the user's own keyboards hold down, each judged by its device's
// own state. The core keyboard state cannot tell: once a synthetic release
// has gone out for a key, the core state says "up" while the finger is still
// on it. Synthetic keyboards (XTest, ours included) are left out.

#include <vector>

struct _XDisplay;

namespace orvane::platform::linux {

// The keycodes among `keycodes` that some physical keyboard holds down now.
// Empty when the input extension is missing.
std::vector<unsigned char> held_on_physical_keyboards(_XDisplay* display,
                                                      const std::vector<unsigned char>& keycodes);

}  // namespace orvane::platform::linux
