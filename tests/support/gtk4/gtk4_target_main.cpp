// A GTK 4 program, built apart from the support library (which links GTK 3,
// and the two cannot share a process). Two roles:
//   a text window (default): one entry; speaks like the GTK 3 text window:
//     out: "READY <window id>" once the window manager names it active,
//          "TEXT <hex of the UTF-8 text>" after every change of the entry;
//     in:  "clear" empties the entry; end of input ends the program.
//   a file manager's copy (--copy-files URI...): owns the clipboard with the
//     files in the two forms file managers offer, text/uri-list and
//     x-special/gnome-copied-files, and no text form; says "OWNED" once the
//     X server names its window the owner, and "LOST" when another owner
//     takes the clipboard. End of input ends the program.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

GtkWidget* entry = nullptr;
GtkWidget* window = nullptr;
GMainLoop* loop = nullptr;
bool ready_sent = false;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string hex_of(const char* text) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

void on_changed(GtkEditable* editable, gpointer) {
    say("TEXT " + hex_of(gtk_editable_get_text(editable)));
}

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

unsigned long active_window() {
    Display* d = xdisplay();
    const Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long id = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), active, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && count == 1 && format == 32) {
        id = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) XFree(data);
    return id;
}

unsigned long own_xid() {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    return surface ? gdk_x11_surface_get_xid(surface) : 0;
}

// The inserter reads the window the window manager names active: READY
// waits for that name as well as for the focus.
gboolean announce_when_active(gpointer) {
    static int tries = 0;
    const unsigned long own = own_xid();
    if (own == 0 || !gtk_window_is_active(GTK_WINDOW(window)) ||
        (active_window() != own && ++tries < 300))
        return G_SOURCE_CONTINUE;
    gtk_widget_grab_focus(entry);
    say("READY " + std::to_string(own));
    ready_sent = true;
    return G_SOURCE_REMOVE;
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    if (line && entry && std::strncmp(line, "clear", 5) == 0) {
        gtk_editable_set_text(GTK_EDITABLE(entry), "");
        on_changed(GTK_EDITABLE(entry), nullptr);
    }
    g_free(line);
    return G_SOURCE_CONTINUE;
}

// Whether the X server names a window of ours the clipboard's owner.
gboolean announce_when_owned(gpointer) {
    Display* d = xdisplay();
    const Window owner = XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False));
    GdkDisplay* display = gdk_display_get_default();
    GdkClipboard* clipboard = gdk_display_get_clipboard(display);
    if (owner == None || !gdk_clipboard_is_local(clipboard)) return G_SOURCE_CONTINUE;
    say("OWNED");
    return G_SOURCE_REMOVE;
}

void on_clipboard_changed(GdkClipboard* clipboard, gpointer) {
    static bool owned_once = false;
    if (gdk_clipboard_is_local(clipboard)) {
        owned_once = true;
    } else if (owned_once) {
        say("LOST");
    }
}

void copy_files(const std::vector<std::string>& uris) {
    std::string uri_list;
    std::string copied = "copy";
    for (const std::string& uri : uris) {
        uri_list += uri + "\r\n";
        copied += "\n" + uri;
    }
    GBytes* list_bytes = g_bytes_new(uri_list.data(), uri_list.size());
    GBytes* copied_bytes = g_bytes_new(copied.data(), copied.size());
    GdkContentProvider* forms[] = {
        gdk_content_provider_new_for_bytes("text/uri-list", list_bytes),
        gdk_content_provider_new_for_bytes("x-special/gnome-copied-files", copied_bytes),
    };
    GdkContentProvider* provider = gdk_content_provider_new_union(forms, 2);
    g_bytes_unref(list_bytes);
    g_bytes_unref(copied_bytes);
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    g_signal_connect(clipboard, "changed", G_CALLBACK(on_clipboard_changed), nullptr);
    gdk_clipboard_set_content(clipboard, provider);
    g_object_unref(provider);
    g_timeout_add(10, announce_when_owned, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    bool copy = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--copy-files") == 0) {
            copy = true;
        } else if (copy) {
            files.emplace_back(argv[i]);
        }
    }
    gtk_init();
    loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
    if (copy) {
        copy_files(files);
    } else {
        window = gtk_window_new();
        gtk_window_set_title(GTK_WINDOW(window), "gtk4-target");
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 60);
        entry = gtk_entry_new();
        gtk_window_set_child(GTK_WINDOW(window), entry);
        g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
        g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop);
        gtk_window_present(GTK_WINDOW(window));
        g_timeout_add(10, announce_when_active, nullptr);
    }
    g_main_loop_run(loop);
    return 0;
}
