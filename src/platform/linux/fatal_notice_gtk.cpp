#include <gtk/gtk.h>

#include "core/terminal/stderr_terminal.hpp"
#include "platform/fatal_notice.hpp"

namespace orvane::platform {

void show_fatal_notice(const std::string& line, FatalNoticeOptions options) {
    if (core::terminal::stderr_is_terminal()) return;
    // No display (a service, a session without X): nothing to show it on,
    // and nothing waits.
    if (!gtk_init_check(nullptr, nullptr)) return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "%s", line.c_str());
    // The title carries the line too, as a window list shows it.
    gtk_window_set_title(GTK_WINDOW(dialog), line.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    const guint timer = g_timeout_add_seconds(
        static_cast<guint>(options.close_after.count()),
        [](gpointer shown) -> gboolean {
            gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CLOSE);
            return G_SOURCE_REMOVE;
        },
        dialog);
    // Ends with the button, the window's close, Escape or the timer.
    (void)gtk_dialog_run(GTK_DIALOG(dialog));
    g_source_remove(timer);
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace orvane::platform
