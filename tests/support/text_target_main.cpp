// A small GTK window with one text entry, the target that tests type and
// paste into from another process. It speaks by lines:
//   out: "READY <window id>" once its window has the keyboard focus,
//        "TEXT <hex of the UTF-8 text>" after every change of the entry;
//        "CHORD <key name>" for a key pressed with Control, Alt or Super
//        held (a shortcut), Control+V aside;
//        "BUSY" when it starts a "busy" stretch;
//   in:  "clear" empties the entry; "busy N" blocks the main loop N ms, as a
//        loaded application would (the events queue up unread meanwhile);
//        end of input ends the program.
// Options: --paste-delay-ms N fetches the clipboard N ms after Control+V
// (a slow application); --no-paste ignores Control+V altogether;
// --key-delay-ms N spends N ms on every key event before handling it.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int paste_delay_ms = 0;
int key_delay_ms = 0;
bool no_paste = false;
bool ready_sent = false;
GtkWidget* entry = nullptr;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void on_changed(GtkEditable*, gpointer) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const char* p = gtk_entry_get_text(GTK_ENTRY(entry)); *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    say("TEXT " + hex);
}

// The window manager names the active window a moment after the focus has
// moved; the inserter reads that name, so READY waits for it too. Without a
// window manager there is no such name and the focus alone counts.
gboolean announce_when_active(gpointer data) {
    auto* window = static_cast<GtkWidget*>(data);
    static int tries = 0;
    GdkWindow* own = gtk_widget_get_window(window);
    // Deprecated only for Wayland's sake; on X11 it is the plain root property.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkWindow* active = gdk_screen_get_active_window(gdk_screen_get_default());
    G_GNUC_END_IGNORE_DEPRECATIONS
    const bool named = active == own;
    const bool no_manager =
        active == nullptr &&
        !gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                             gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
    if (active) g_object_unref(active);
    if (!named && !no_manager && ++tries < 200) return G_SOURCE_CONTINUE;
    say("READY " + std::to_string(GDK_WINDOW_XID(own)));
    return G_SOURCE_REMOVE;
}

gboolean on_focus_in(GtkWidget* window, GdkEvent*, gpointer) {
    if (!ready_sent) {
        ready_sent = true;
        g_timeout_add(10, announce_when_active, window);
    }
    return FALSE;
}

void on_clipboard_text(GtkClipboard*, const gchar* text, gpointer) {
    if (!text) return;
    gint position = gtk_editable_get_position(GTK_EDITABLE(entry));
    gtk_editable_insert_text(GTK_EDITABLE(entry), text, -1, &position);
    gtk_editable_set_position(GTK_EDITABLE(entry), position);
}

gboolean late_paste(gpointer) {
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_clipboard_text,
                               nullptr);
    return G_SOURCE_REMOVE;
}

void on_paste(GtkEntry*, gpointer) {
    if (!no_paste && paste_delay_ms == 0) return;  // the entry's own paste
    g_signal_stop_emission_by_name(entry, "paste-clipboard");
    if (!no_paste) g_timeout_add(paste_delay_ms, late_paste, nullptr);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
    if (key_delay_ms > 0) g_usleep(static_cast<gulong>(key_delay_ms) * 1000);
    const auto held = event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK);
    if (event->type == GDK_KEY_PRESS && held && !event->is_modifier &&
        !(event->state == GDK_CONTROL_MASK && gdk_keyval_to_lower(event->keyval) == GDK_KEY_v)) {
        const char* name = gdk_keyval_name(event->keyval);
        say(std::string("CHORD ") + (name ? name : "?"));
    }
    return FALSE;
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    if (line && std::strncmp(line, "clear", 5) == 0) {
        gtk_entry_set_text(GTK_ENTRY(entry), "");
        on_changed(nullptr, nullptr);  // an empty entry emits no change when already empty
    } else if (line && std::strncmp(line, "busy ", 5) == 0) {
        say("BUSY");
        g_usleep(static_cast<gulong>(std::atoi(line + 5)) * 1000);
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--paste-delay-ms") == 0 && i + 1 < argc) {
            paste_delay_ms = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--key-delay-ms") == 0 && i + 1 < argc) {
            key_delay_ms = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--no-paste") == 0) {
            no_paste = true;
        }
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "text-target");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 60);
    entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
    g_signal_connect(entry, "paste-clipboard", G_CALLBACK(on_paste), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_main();
    return 0;
}
