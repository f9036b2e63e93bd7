// A clipboard history tool with a "keep the clipboard" option, as desktops
// run them: whenever another client becomes the owner of CLIPBOARD, it reads
// the text and owns the clipboard itself with a copy, so the text outlives its
// owner. Written with the toolkit, as such tools are: new owners are heard of
// at once (XFixes), and TARGETS and TIMESTAMP are answered as the toolkit does.
//   --poll-ms N          reads the text every N ms instead, and takes it over
//                        when it differs from what it read before
//   --answer-delay-ms N  answers a request for its text N ms late
// Says "KEEPING" once it runs, "TOOK <hex of the text>" each time it has
// taken the clipboard over, "REQUEST" when asked for its text; ends when its
// input ends.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

GtkClipboard* clipboard = nullptr;
GObject* self = nullptr;
std::string kept;
std::string last_read;
int answer_delay_ms = 0;
bool polling = false;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string hex(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void serve(GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
    say("REQUEST");
    if (answer_delay_ms > 0) g_usleep(static_cast<gulong>(answer_delay_ms) * 1000);
    gtk_selection_data_set_text(data, kept.c_str(), static_cast<gint>(kept.size()));
}

void cleared(GtkClipboard*, gpointer) {}

void on_text(GtkClipboard*, const gchar* text, gpointer) {
    if (!text || gtk_clipboard_get_owner(clipboard) == self) return;
    const std::string now = text;
    if (polling && now == last_read) return;
    kept = now;
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    // A take the server refused is tried again at the next poll.
    if (gtk_clipboard_set_with_owner(clipboard, targets, static_cast<guint>(count), serve, cleared,
                                     self)) {
        last_read = now;
        say("TOOK " + hex(kept));
    }
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
}

void on_owner_change(GtkClipboard*, GdkEvent*, gpointer) {
    if (gtk_clipboard_get_owner(clipboard) == self) return;
    gtk_clipboard_request_text(clipboard, on_text, nullptr);
}

gboolean poll_once(gpointer) {
    if (gtk_clipboard_get_owner(clipboard) != self)
        gtk_clipboard_request_text(clipboard, on_text, nullptr);
    return G_SOURCE_CONTINUE;
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    const GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
    g_free(line);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    int poll_ms = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--poll-ms") == 0 && i + 1 < argc) poll_ms = std::atoi(argv[++i]);
        if (std::strcmp(argv[i], "--answer-delay-ms") == 0 && i + 1 < argc)
            answer_delay_ms = std::atoi(argv[++i]);
    }
    self = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (poll_ms > 0) {
        polling = true;
        g_timeout_add(static_cast<guint>(poll_ms), poll_once, nullptr);
    } else {
        g_signal_connect(clipboard, "owner-change", G_CALLBACK(on_owner_change), nullptr);
    }
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
    say("KEEPING");
    gtk_main();
    return 0;
}
