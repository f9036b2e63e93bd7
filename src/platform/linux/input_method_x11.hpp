#pragma once

// Whether an input method may take the keys we send. Key events sent through
// XTest reach the target's input method like the user's own: one switched on
// composes them ("ok" becomes "欧克", or an open composition that shows
// nothing). Which input method a window uses, and whether it is switched on
// for it, lives in the target's process (its toolkit's module) and the
// input method's daemon; what every desktop's input method does show on the
// display is its XIM server: a selection "@server=NAME" listed in the root
// window's XIM_SERVERS (fcitx, ibus started with its X11 part, as desktops
// start it, kinput2, uim-xim...). So a server listed there and owned now counts as
// an input method for every window, switched on or not.

struct _XDisplay;

namespace orvane::platform::linux {

// Two round trips when no server is listed, one more per listed server.
bool input_method_on_display(_XDisplay* display);

}  // namespace orvane::platform::linux
