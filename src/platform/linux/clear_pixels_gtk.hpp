#pragma once

// A transparent web view drawn in software keeps the clear pixels clear.
//
// Drawn in software, WebKit lays each changed area of the page over the
// picture the view showed before. Where the page turns clear (a panel that
// narrows, the edge of a pill that fades in, a shadow that changes) the old
// pixels stay on the screen. The view only starts a new picture when its size
// changes, so once its frames settle after a change it is made one pixel
// shorter and then given its size back: the page is drawn whole twice, into
// new pictures, and what lies around the panel is clear again.

#include <gtk/gtk.h>

namespace orvane::platform::linux {

// Puts `view` in a box that asks for `width` x `height` (where positive; for
// as much as the view needs at least elsewhere), and never for more, and
// keeps the view's clear pixels clear for as long as it exists. The box is
// what goes into the window.
GtkWidget* hold_clear_view(GtkWidget* view, int width, int height);

// An event was handed to the view's page: whatever it changes is drawn soon,
// and the view gets a fresh picture shortly after it starts drawing it, even
// while an endless animation keeps its frames from settling.
void page_may_change(GtkWidget* view);

}  // namespace orvane::platform::linux
