#pragma once

// A transparent window's shape on a desktop without a compositing manager.
//
// Without a compositor nobody blends an RGBA window with what lies below it:
// its clear pixels come out black, and the floating panel shows as a black
// box around its pill. While no compositor owns the screen's
// _NET_WM_CM_S<n> selection, the window is shaped (X Shape, straight through Xlib) to
// where it draws more than half opaque, and the shape follows each drawn
// frame; once a compositor appears the shape is removed, and it comes back
// when the compositor goes.

#include <gtk/gtk.h>

namespace orvane::platform::linux {

// Keeps `window`'s shape to what `content` (the view that fills it) draws,
// for as long as the window exists.
void follow_drawn_shape(GtkWidget* window, GtkWidget* content);

// Whether `content` is being drawn right now for the shape's off-screen copy,
// which puts nothing on the screen.
bool drawing_shape_copy(GtkWidget* content);

}  // namespace orvane::platform::linux
