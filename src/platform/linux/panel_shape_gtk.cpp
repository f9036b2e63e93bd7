#include "platform/linux/panel_shape_gtk.hpp"

#include <cairo.h>

namespace orvane::platform::linux {
namespace {

struct ShapeState {
    GtkWidget* window = nullptr;
    GtkWidget* content = nullptr;
    GdkScreen* screen = nullptr;
    gulong composited_handler = 0;
    guint pending = 0;          // the idle that reshapes, when one is queued
    bool drawing_copy = false;  // our own off-screen draw is running
    bool shaped = false;
    cairo_region_t* last = nullptr;  // the shape last applied
};

void clear_shape(ShapeState& state) {
    if (!state.shaped) return;
    gtk_widget_shape_combine_region(state.window, nullptr);
    gtk_widget_input_shape_combine_region(state.window, nullptr);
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
    if (state.shaped && state.last && cairo_region_equal(region, state.last)) {
        cairo_region_destroy(region);
        return;
    }
    gtk_widget_shape_combine_region(state.window, region);
    gtk_widget_input_shape_combine_region(state.window, region);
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

gboolean on_content_drawn(GtkWidget*, cairo_t*, gpointer data) {
    auto& state = *static_cast<ShapeState*>(data);
    // Each frame the page draws may change what is opaque; our own copy
    // draws too, and must not queue another.
    if (!state.drawing_copy && !gdk_screen_is_composited(state.screen)) queue_reshape(state);
    return FALSE;
}

void on_composited_changed(GdkScreen*, gpointer data) {
    auto& state = *static_cast<ShapeState*>(data);
    if (gdk_screen_is_composited(state.screen))
        clear_shape(state);
    else
        queue_reshape(state);
}

void on_mapped(GtkWidget*, gpointer data) { queue_reshape(*static_cast<ShapeState*>(data)); }

void free_state(gpointer data) {
    auto* state = static_cast<ShapeState*>(data);
    if (state->pending) g_source_remove(state->pending);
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
    g_object_set_data_full(G_OBJECT(window), "orvane-drawn-shape", state, free_state);
    g_signal_connect_after(content, "draw", G_CALLBACK(on_content_drawn), state);
    g_signal_connect(window, "map", G_CALLBACK(on_mapped), state);
    state->composited_handler = g_signal_connect(state->screen, "composited-changed",
                                                 G_CALLBACK(on_composited_changed), state);
}

}  // namespace orvane::platform::linux
