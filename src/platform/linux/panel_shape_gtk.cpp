#include "platform/linux/panel_shape_gtk.hpp"

#include <cairo.h>
#include <gdk/gdkx.h>

#include <vector>

// Xlib last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace orvane::platform::linux {
namespace {

struct ShapeState {
    GtkWidget* window = nullptr;
    GtkWidget* content = nullptr;
    GdkScreen* screen = nullptr;
    gulong composited_handler = 0;
    guint pending = 0;          // the idle that reshapes, when one is queued
    guint settle = 0;           // the second look once the frames have settled
    bool drawing_copy = false;  // our own off-screen draw is running
    bool shaped = false;
    cairo_region_t* last = nullptr;  // the shape last applied
};

constexpr const char* state_key = "orvane-drawn-shape";

// Sets the window's bounding and input shape, or removes both (nullptr).
// Straight through Xlib: GTK's own shape calls did not always reach the X
// window of a toplevel here.
void apply_shape(GtkWidget* window, const cairo_region_t* region) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
    Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
    const ::Window xid = GDK_WINDOW_XID(gdk_window);
    if (!region) {
        XShapeCombineMask(display, xid, ShapeBounding, 0, 0, 0, ShapeSet);
        XShapeCombineMask(display, xid, ShapeInput, 0, 0, 0, ShapeSet);
        XFlush(display);
        return;
    }
    std::vector<XRectangle> rects(static_cast<std::size_t>(cairo_region_num_rectangles(region)));
    for (int i = 0; i < static_cast<int>(rects.size()); ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region, i, &r);
        rects[static_cast<std::size_t>(i)] = {static_cast<short>(r.x), static_cast<short>(r.y),
                                              static_cast<unsigned short>(r.width),
                                              static_cast<unsigned short>(r.height)};
    }
    for (const int kind : {ShapeBounding, ShapeInput})
        XShapeCombineRectangles(display, xid, kind, 0, 0, rects.data(),
                                static_cast<int>(rects.size()), ShapeSet, YXBanded);
    XFlush(display);
}

void clear_shape(ShapeState& state) {
    if (!state.shaped) return;
    apply_shape(state.window, nullptr);
    state.shaped = false;
    if (state.last) cairo_region_destroy(state.last);
    state.last = nullptr;
}

// Draws the content off screen and shapes the window to its opaque part.
void reshape(ShapeState& state) {
    if (gdk_screen_is_composited(state.screen)) {
        clear_shape(state);
        return;
    }
    if (!gtk_widget_get_mapped(state.window)) return;
    const int width = gtk_widget_get_allocated_width(state.window);
    const int height = gtk_widget_get_allocated_height(state.window);
    if (width <= 0 || height <= 0) return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    state.drawing_copy = true;
    gtk_widget_draw(state.content, cr);
    state.drawing_copy = false;
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // The region where the drawing is more than half opaque.
    cairo_region_t* region = gdk_cairo_region_create_from_surface(surface);
    cairo_surface_destroy(surface);
    if (cairo_region_is_empty(region)) {
        // Nothing drawn yet (the page still loading). An empty shape would
        // hide the whole window, and a hidden window is never drawn again:
        // one pixel in the middle, where the pill always is, stays.
        const cairo_rectangle_int_t middle{width / 2, height / 2, 1, 1};
        cairo_region_union_rectangle(region, &middle);
    }
    if (state.shaped && state.last && cairo_region_equal(region, state.last)) {
        cairo_region_destroy(region);
        return;
    }
    apply_shape(state.window, region);
    if (state.last) cairo_region_destroy(state.last);
    state.last = region;
    state.shaped = true;
}

void queue_reshape(ShapeState& state) {
    if (state.pending) return;
    state.pending = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto& s = *static_cast<ShapeState*>(data);
            s.pending = 0;
            reshape(s);
            return G_SOURCE_REMOVE;
        },
        &state, nullptr);
}

// The copy drawn right after a frame can lag that frame (the view's next
// buffer is not always the one just shown); a page that then stops drawing
// would keep a stale shape, so the shape is looked at once more after the
// last frame of a change.
void queue_settled_reshape(ShapeState& state) {
    if (state.settle) g_source_remove(state.settle);
    state.settle = g_timeout_add(
        150,
        [](gpointer data) -> gboolean {
            auto& s = *static_cast<ShapeState*>(data);
            s.settle = 0;
            reshape(s);
            return G_SOURCE_REMOVE;
        },
        &state);
}

gboolean on_content_drawn(GtkWidget*, cairo_t*, gpointer data) {
    auto& state = *static_cast<ShapeState*>(data);
    // Each frame the page draws may change what is opaque; our own copy
    // draws too, and must not queue another.
    if (!state.drawing_copy && !gdk_screen_is_composited(state.screen)) {
        queue_reshape(state);
        queue_settled_reshape(state);
    }
    return FALSE;
}

void on_composited_changed(GdkScreen*, gpointer data) {
    auto& state = *static_cast<ShapeState*>(data);
    if (gdk_screen_is_composited(state.screen))
        clear_shape(state);
    else
        queue_settled_reshape(state);
}

void on_mapped(GtkWidget*, gpointer data) {
    auto& state = *static_cast<ShapeState*>(data);
    queue_reshape(state);
    queue_settled_reshape(state);
}

void free_state(gpointer data) {
    auto* state = static_cast<ShapeState*>(data);
    if (state->pending) g_source_remove(state->pending);
    if (state->settle) g_source_remove(state->settle);
    if (state->composited_handler)
        g_signal_handler_disconnect(state->screen, state->composited_handler);
    if (state->last) cairo_region_destroy(state->last);
    delete state;
}

}  // namespace

void follow_drawn_shape(GtkWidget* window, GtkWidget* content) {
    auto* state = new ShapeState;
    state->window = window;
    state->content = content;
    state->screen = gtk_widget_get_screen(window);
    // The state lives as long as the window.
    g_object_set_data_full(G_OBJECT(window), state_key, state, free_state);
    g_signal_connect_after(content, "draw", G_CALLBACK(on_content_drawn), state);
    g_signal_connect(window, "map", G_CALLBACK(on_mapped), state);
    state->composited_handler = g_signal_connect(state->screen, "composited-changed",
                                                 G_CALLBACK(on_composited_changed), state);
}

bool drawing_shape_copy(GtkWidget* content) {
    GtkWidget* window = gtk_widget_get_toplevel(content);
    const auto* state =
        static_cast<const ShapeState*>(g_object_get_data(G_OBJECT(window), state_key));
    return state && state->content == content && state->drawing_copy;
}

}  // namespace orvane::platform::linux
