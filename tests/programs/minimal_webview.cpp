// The smallest GTK 3 + WebKitGTK program that shows the built web UI: one
// window the size of the settings window, one web view with WebKit's default
// settings and context, the files of a ui/dist folder served under the
// program's own scheme, and a page script (the page tests' fake bridge) run
// before the page's own. It is the yardstick the start-up benchmark measures
// the program against: whatever it costs is what WebKit costs for this page.
//
// Usage: minimal_webview <dist folder> <page script file>
// Prints "loaded <ms>" (since the start of main) once the page has loaded.
// Lines on standard input: "hide" and "show" hide and show the window, as a
// tray program hides and shows its own; the end of input ends the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

const auto started = std::chrono::steady_clock::now();
fs::path dist;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char* content_type(const fs::path& path) {
    const std::string ext = path.extension().string();
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".png") return "image/png";
    if (ext == ".woff2") return "font/woff2";
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string path = raw && raw[0] == '/' ? raw + 1 : (raw ? raw : "");
    if (path.empty()) path = "index.html";
    const fs::path file = (dist / path).lexically_normal();
    std::error_code ec;
    if (path.find("..") != std::string::npos || !fs::is_regular_file(file, ec)) {
        GError* error =
            g_error_new_literal(g_quark_from_static_string("minimal"), 404, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* bytes = new std::string(read_file(file));
    GBytes* data = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(data)),
                                     content_type(file));
    g_object_unref(stream);
    g_bytes_unref(data);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    std::printf("loaded %.0f\n", ms);
    std::fflush(stdout);
}

// One command line from standard input; the end of input ends the program.
gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* window = static_cast<GtkWidget*>(data);
    gchar* line = nullptr;
    const GIOStatus status = g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr);
    if (status != G_IO_STATUS_NORMAL) {
        g_free(line);
        gtk_main_quit();
        return FALSE;
    }
    const std::string command = g_strstrip(line);
    g_free(line);
    if (command == "hide") gtk_widget_hide(window);
    if (command == "show") gtk_widget_show(window);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: minimal_webview <dist folder> <page script file>\n");
        return 2;
    }
    dist = argv[1];
    const std::string script = read_file(argv[2]);

    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "orvane", serve, nullptr, nullptr);
    // The page's scripts are modules, which load only from a scheme that
    // answers cross-origin requests; the program registers its scheme so too.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "orvane");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvane");
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
    g_object_unref(content);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "minimal webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 960, 700);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "orvane://localhost/index.html");
    gtk_widget_show_all(window);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, window);
    g_io_channel_unref(input);
    gtk_main();
    return 0;
}
