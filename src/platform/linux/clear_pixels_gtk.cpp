#include "platform/linux/clear_pixels_gtk.hpp"

#include "platform/linux/panel_shape_gtk.hpp"

namespace orvane::platform::linux {
namespace {

// Frames 150 ms apart are one change still drawing (a transition, the entrance
// scale); the picture is renewed once they stop.
constexpr guint settle_ms = 150;
// An event's change is drawn within a few frames; an endless animation (the
// processing bars) would keep the frames from ever settling, so the picture
// is renewed this long after the change began to draw.
constexpr guint latest_ms = 400;
// The shorter size is given back once the view has drawn it, or after this
// long if it never draws (hidden meanwhile).
constexpr guint restore_ms = 500;

struct ClearState {
    GtkWidget* view = nullptr;
    guint settle = 0;
    guint latest = 0;
    guint restore = 0;
    bool event = false;       // an event reached the page since the last fresh picture
    bool renewing = false;    // our own size change is being drawn
    bool restored = false;    // ... and the size is back, its frames still coming
};

void cancel(guint& source) {
    if (source) g_source_remove(source);
    source = 0;
}

void restore_size(ClearState& state);

// Makes the view one pixel shorter; the box it sits in keeps the window's
// size.
void renew(ClearState& state) {
    cancel(state.settle);
    cancel(state.latest);
    state.event = false;
    if (!gtk_widget_get_mapped(state.view)) return;
    state.renewing = true;
    state.restored = false;
    gtk_widget_set_margin_bottom(state.view, 1);
    state.restore = g_timeout_add(
        restore_ms,
        [](gpointer data) -> gboolean {
            auto& s = *static_cast<ClearState*>(data);
            s.restore = 0;
            restore_size(s);
            return G_SOURCE_REMOVE;
        },
        &state);
}

// Our own frames come within this long of the size given back; the frames
// after it are the page's again.
gboolean on_renewed(gpointer data) {
    auto& state = *static_cast<ClearState*>(data);
    state.settle = 0;
    state.renewing = false;
    // An event that came meanwhile may have drawn over the fresh picture:
    // that change gets its own.
    if (state.event) renew(state);
    return G_SOURCE_REMOVE;
}

void restore_size(ClearState& state) {
    cancel(state.restore);
    gtk_widget_set_margin_bottom(state.view, 0);
    state.restored = true;
    cancel(state.settle);
    state.settle = g_timeout_add(settle_ms, on_renewed, &state);
}

gboolean on_settled(gpointer data) {
    auto& state = *static_cast<ClearState*>(data);
    state.settle = 0;
    renew(state);
    return G_SOURCE_REMOVE;
}

gboolean on_drawn(GtkWidget* view, cairo_t*, gpointer data) {
    auto& state = *static_cast<ClearState*>(data);
    // The shape's off-screen copy puts nothing on the screen.
    if (drawing_shape_copy(view)) return FALSE;
    if (state.renewing) {
        // Drawn at the shorter size: the second new picture, at the right
        // size, can follow.
        GtkWidget* box = gtk_widget_get_parent(view);
        if (!state.restored && box &&
            gtk_widget_get_allocated_height(view) < gtk_widget_get_allocated_height(box))
            restore_size(state);
        return FALSE;
    }
    // Each frame may still be part of the change; once they stop, the
    // picture is renewed.
    cancel(state.settle);
    state.settle = g_timeout_add(settle_ms, on_settled, &state);
    if (state.event && !state.latest) {
        state.latest = g_timeout_add(
            latest_ms,
            [](gpointer d) -> gboolean {
                auto& s = *static_cast<ClearState*>(d);
                s.latest = 0;
                renew(s);
                return G_SOURCE_REMOVE;
            },
            &state);
    }
    return FALSE;
}

// A box that asks for the size it was given and no more, whatever its view
// would like: a web view drawn in software asks for its page's height, and a
// page as tall as its window is as tall as whatever the view is given, so a
// view one pixel shorter with a margin below it would grow the window by that
// pixel for good.
struct FixedBox {
    GtkBox parent;
    int width;
    int height;
};
struct FixedBoxClass {
    GtkBoxClass parent_class;
};
G_DEFINE_TYPE(FixedBox, fixed_box, GTK_TYPE_BOX)

void fixed_box_preferred(GtkWidget* widget, GtkOrientation orientation, gint* minimum,
                         gint* natural) {
    const auto* box = reinterpret_cast<FixedBox*>(widget);
    const int size = orientation == GTK_ORIENTATION_HORIZONTAL ? box->width : box->height;
    if (size > 0) {
        *minimum = *natural = size;
        return;
    }
    auto* parent = GTK_WIDGET_CLASS(fixed_box_parent_class);
    if (orientation == GTK_ORIENTATION_HORIZONTAL)
        parent->get_preferred_width(widget, minimum, natural);
    else
        parent->get_preferred_height(widget, minimum, natural);
    *natural = *minimum;
}

void fixed_box_class_init(FixedBoxClass* klass) {
    auto* widget = GTK_WIDGET_CLASS(klass);
    widget->get_request_mode = [](GtkWidget*) { return GTK_SIZE_REQUEST_CONSTANT_SIZE; };
    widget->get_preferred_width = [](GtkWidget* w, gint* minimum, gint* natural) {
        fixed_box_preferred(w, GTK_ORIENTATION_HORIZONTAL, minimum, natural);
    };
    widget->get_preferred_height = [](GtkWidget* w, gint* minimum, gint* natural) {
        fixed_box_preferred(w, GTK_ORIENTATION_VERTICAL, minimum, natural);
    };
}

void fixed_box_init(FixedBox* box) {
    box->width = -1;
    box->height = -1;
    gtk_orientable_set_orientation(GTK_ORIENTABLE(box), GTK_ORIENTATION_VERTICAL);
}

void free_state(gpointer data) {
    auto* state = static_cast<ClearState*>(data);
    cancel(state->settle);
    cancel(state->latest);
    cancel(state->restore);
    delete state;
}

constexpr const char* state_key = "orvane-clear-pixels";

}  // namespace

GtkWidget* hold_clear_view(GtkWidget* view, int width, int height) {
    auto* box = reinterpret_cast<FixedBox*>(g_object_new(fixed_box_get_type(), nullptr));
    box->width = width;
    box->height = height;
    gtk_box_pack_start(GTK_BOX(box), view, TRUE, TRUE, 0);
    auto* state = new ClearState;
    state->view = view;
    // The state lives as long as the view.
    g_object_set_data_full(G_OBJECT(view), state_key, state, free_state);
    g_signal_connect_after(view, "draw", G_CALLBACK(on_drawn), state);
    return GTK_WIDGET(box);
}

void page_may_change(GtkWidget* view) {
    if (auto* state = static_cast<ClearState*>(g_object_get_data(G_OBJECT(view), state_key)))
        state->event = true;
}

}  // namespace orvane::platform::linux
