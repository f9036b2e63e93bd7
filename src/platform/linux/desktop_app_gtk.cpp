#include "platform/linux/desktop_app_gtk.hpp"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "platform/linux/bridge_script.hpp"
#include "platform/linux/clear_pixels_gtk.hpp"
#include "platform/linux/panel_shape_gtk.hpp"

namespace orvane::platform::linux {

std::string compact_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
    // TRUE keeps the window; FALSE lets GTK destroy it.
    return static_cast<GtkDesktopApp*>(data)->window_event(widget, WindowEventKind::CloseRequested)
               ? TRUE
               : FALSE;
}

gboolean on_focus_in(GtkWidget* widget, GdkEvent*, gpointer data) {
    static_cast<GtkDesktopApp*>(data)->window_event(widget, WindowEventKind::Focused);
    return FALSE;
}

gboolean on_focus_out(GtkWidget* widget, GdkEvent*, gpointer data) {
    static_cast<GtkDesktopApp*>(data)->window_event(widget, WindowEventKind::Unfocused);
    return FALSE;
}

void on_destroy(GtkWidget* widget, gpointer data) {
    auto& app = *static_cast<GtkDesktopApp*>(data);
    app.window_event(widget, WindowEventKind::Destroyed);
    if (Window* gone = app.window_for_widget(widget)) app.window_destroyed(*gone);
}

void apply_window_config(GtkWindow* win, const WindowConfig& config, GdkPixbuf* icon) {
    gtk_window_set_title(win, config.title.c_str());
    gtk_window_set_default_size(win, config.width, config.height);
    if (config.min_width || config.min_height) {
        GdkGeometry hints{};
        hints.min_width = config.min_width.value_or(0);
        hints.min_height = config.min_height.value_or(0);
        gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(win, config.resizable);
    gtk_window_set_decorated(win, config.decorations);
    if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(win, config.always_on_top);
    if (config.visible_on_all_workspaces) gtk_window_stick(win);
    gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, config.skip_taskbar);
    if (!config.focus) {
        // A window that must never take the keyboard focus: dictated text goes
        // to the focused window, so a focused panel would swallow it.
        gtk_window_set_accept_focus(win, FALSE);
        gtk_window_set_focus_on_map(win, FALSE);
        gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    }
    if (config.transparent) {
        // Real transparency needs a compositor; without one the RGBA visual
        // still works and the clear pixels come out black.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(win)))) {
            gtk_widget_set_visual(GTK_WIDGET(win), rgba);
        }
        gtk_widget_set_app_paintable(GTK_WIDGET(win), TRUE);
    }
    if (icon) gtk_window_set_icon(win, icon);
}

}  // namespace

bool is_app_uri(const char* uri) {
    if (!uri) return false;
    const std::string_view text(uri);
    constexpr std::string_view origin = "orvane://localhost";
    return text.rfind(origin, 0) == 0 &&
           (text.size() == origin.size() || text[origin.size()] == '/');
}

GtkDesktopApp::GtkDesktopApp(std::shared_ptr<const AppContext> context, DesktopOptions options)
    : context_(std::move(context)), options_(std::move(options)), queue_(MainQueue::create()) {
    app_protocol_ = std::make_unique<AppProtocol>(*context_->assets, context_->content_policy);
    const char* home = std::getenv("HOME");
    asset_scope_ = std::make_unique<AssetScope>(
        context_->asset_scope, home ? std::optional<std::string>(home) : std::nullopt);
    const auto& image = context_->default_window_icon;
    if (!image.pixels.empty()) {
        // The pixels are the program's read-only data: referenced, not copied.
        icon_ =
            gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                     image.height, image.width * 4, nullptr, nullptr);
    }
    for (const auto& config : context_->windows) labels_.push_back(config.label);
}

GtkDesktopApp::~GtkDesktopApp() {
    if (icon_) g_object_unref(icon_);
    if (loop_) g_main_loop_unref(loop_);
}

void GtkDesktopApp::create_windows() {
    // The web process is started by the views below and inherits the
    // standard error it finds.
    web_stderr_ = WebProcessStderr::capture();
    web_context_ = create_web_context(*this);
    for (const auto& config : context_->windows) {
        auto window = std::make_unique<Window>();
        window->label = config.label;
        window->config = config;
        window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        apply_window_config(GTK_WINDOW(window->widget), config, icon_);
        // What a close request does is the window-event handler's decision.
        g_signal_connect(window->widget, "delete-event", G_CALLBACK(on_delete), this);
        g_signal_connect(window->widget, "focus-in-event", G_CALLBACK(on_focus_in), this);
        g_signal_connect(window->widget, "focus-out-event", G_CALLBACK(on_focus_out), this);
        g_signal_connect(window->widget, "destroy", G_CALLBACK(on_destroy), this);
        windows_.push_back(std::move(window));
    }
    // The windows shown at start come first: their pages are what the user
    // waits for, and the first view starts the one web process the others
    // then join.
    const bool any_visible = std::any_of(windows_.begin(), windows_.end(),
                                         [](const auto& w) { return w->config.visible; });
    WebKitWebView* first = nullptr;
    for (const bool visible : {true, false}) {
        for (auto& window : windows_) {
            if (window->config.visible != visible) continue;
            create_window_view(*window, first);
            if (!first) first = window->view;
            // A hidden window's page loads once a shown one has loaded (or
            // when it is shown first): both pages run in the one web process,
            // which would otherwise build them side by side.
            if (visible || !any_visible) {
                load_page(*window);
            } else {
                window->deferred_load = true;
            }
            if (window->config.visible) gtk_widget_show(window->widget);
        }
    }
}

void GtkDesktopApp::create_window_view(Window& window, WebKitWebView* related) {
    // The first view owns the web process; the others are related to it so
    // that every page runs in that one process.
    window.view = create_view(*this, window, related);
    GtkWidget* view = GTK_WIDGET(window.view);
    // A window that cannot be resized shrinks to its content: the content
    // asks for the configured size.
    const int width = window.config.resizable ? -1 : window.config.width;
    const int height = window.config.resizable ? -1 : window.config.height;
    GtkWidget* content = view;
    if (window.config.transparent) {
        content = hold_clear_view(view, width, height);
    } else if (!window.config.resizable) {
        gtk_widget_set_size_request(view, width, height);
    }
    gtk_container_add(GTK_CONTAINER(window.widget), content);
    gtk_widget_show_all(content);
    // Without a compositor only the window's shape keeps its clear pixels
    // from showing black.
    if (window.config.transparent) follow_drawn_shape(window.widget, view);
}

void GtkDesktopApp::load_page(Window& window) {
    window.deferred_load = false;
    const std::string uri = "orvane://localhost/" + window.config.url;
    webkit_web_view_load_uri(window.view, uri.c_str());
}

void GtkDesktopApp::load_deferred_pages() {
    for (auto& w : windows_) {
        if (w->deferred_load) load_page(*w);
    }
}

void GtkDesktopApp::web_process_running() {
    if (web_stderr_) web_stderr_->release();
}

int GtkDesktopApp::run() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    auto on_signal = [](gpointer data) -> gboolean {
        static_cast<GtkDesktopApp*>(data)->quit();
        return G_SOURCE_CONTINUE;
    };
    const guint term = g_unix_signal_add(SIGTERM, on_signal, this);
    const guint intr = g_unix_signal_add(SIGINT, on_signal, this);
    if (options_.setup) {
        // The first work of the loop, ahead of every page message and window
        // event (those come at default priority).
        auto run_setup = [](gpointer data) -> gboolean {
            auto& app = *static_cast<GtkDesktopApp*>(data);
            auto done = app.options_.setup(app.self());
            if (!done.ok()) {
                app.setup_error_ = done.error();
                app.exit_status_.store(kSetupFailed);
                g_main_loop_quit(app.loop_);
            }
            return G_SOURCE_REMOVE;
        };
        g_idle_add_full(G_PRIORITY_HIGH, run_setup, this, nullptr);
    }
    g_main_loop_run(loop_);
    g_source_remove(term);
    g_source_remove(intr);
    return exit_status_;
}

void GtkDesktopApp::quit() {
    auto weak = weak_from_this();
    queue_->post([weak] {
        if (auto app = weak.lock(); app && app->loop_) g_main_loop_quit(app->loop_);
    });
}

void GtkDesktopApp::request_exit(int status) {
    exit_status_.store(status);
    quit();
}

std::string GtkDesktopApp::setup_error() const { return setup_error_; }

void GtkDesktopApp::run_on_main(std::function<void()> work) {
    if (queue_->on_main_thread()) {
        work();
        return;
    }
    queue_->post(std::move(work));
}

bool GtkDesktopApp::window_event(GtkWidget* widget, WindowEventKind kind) {
    Window* w = window_for_widget(widget);
    if (!w || !options_.on_window_event) return false;
    WindowEvent event(kind);
    // The handler may hide or show windows: it gets a copy of the label.
    const std::string label = w->label;
    options_.on_window_event(*this, label, event);
    return event.close_prevented();
}

Window* GtkDesktopApp::window_for_widget(GtkWidget* widget) {
    for (auto& w : windows_) {
        if (w->widget == widget) return w.get();
    }
    return nullptr;
}

Window* GtkDesktopApp::window(std::string_view label) {
    for (auto& w : windows_) {
        if (w->label == label) return w.get();
    }
    return nullptr;
}

Window* GtkDesktopApp::window_for_view(WebKitWebView* view) {
    for (auto& w : windows_) {
        if (w->view == view) return w.get();
    }
    return nullptr;
}

void GtkDesktopApp::window_destroyed(Window& gone) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const auto& w) { return w.get() == &gone; }),
                   windows_.end());
    if (windows_.empty()) quit();
}

void GtkDesktopApp::page_load_started(Window& window) {
    // A new document: the old page's subscriptions and handles are gone with it.
    window.listeners.clear();
    window.resources.clear();
    ++window.page_generation;
    window.last_press.reset();
    window.ready = false;
}

void GtkDesktopApp::page_load_finished(Window& window) {
    window.ready = true;
    // A page has loaded: the hidden windows' pages go next.
    load_deferred_pages();
    auto pending = std::move(window.pending);
    window.pending.clear();
    for (const auto& [event, payload] : pending) deliver_to(window, event, payload);
    window_event(window.widget, WindowEventKind::PageLoaded);
}

bool GtkDesktopApp::has_window(std::string_view label) {
    return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

bool GtkDesktopApp::on_window(std::string_view label, std::function<void(Window&)> work) {
    if (!has_window(label)) return false;
    if (queue_->on_main_thread()) {
        Window* w = window(label);
        if (!w) return false;
        work(*w);
        return true;
    }
    auto weak = weak_from_this();
    queue_->post([weak, name = std::string(label), work = std::move(work)] {
        auto app = weak.lock();
        if (!app) return;
        if (Window* w = app->window(name)) work(*w);
    });
    return true;
}

bool GtkDesktopApp::show_window(std::string_view label) {
    return on_window(label, [this](Window& w) {
        // Kept above on every show: some window managers drop the state while hidden.
        if (w.config.always_on_top) gtk_window_set_keep_above(GTK_WINDOW(w.widget), TRUE);
        if (w.deferred_load) load_page(w);
        gtk_widget_show(w.widget);
    });
}

bool GtkDesktopApp::hide_window(std::string_view label) {
    return on_window(label, [](Window& w) { gtk_widget_hide(w.widget); });
}

bool GtkDesktopApp::focus_window(std::string_view label) {
    return on_window(label, [](Window& w) {
        // A window configured without focus never takes it, not even on request.
        if (!w.config.focus) return;
        gtk_window_present(GTK_WINDOW(w.widget));
    });
}

bool GtkDesktopApp::set_always_on_top(std::string_view label, bool on_top) {
    return on_window(
        label, [on_top](Window& w) { gtk_window_set_keep_above(GTK_WINDOW(w.widget), on_top); });
}

bool GtkDesktopApp::set_window_position(std::string_view label, std::int32_t x, std::int32_t y) {
    return on_window(label, [x, y](Window& w) {
        // GTK places the frame's top-left corner in logical pixels.
        const int scale = std::max(1, gtk_widget_get_scale_factor(w.widget));
        gtk_window_move(GTK_WINDOW(w.widget), x / scale, y / scale);
    });
}

bool GtkDesktopApp::emit(std::string_view event, const nlohmann::json& payload) {
    auto weak = weak_from_this();
    // Always through the queue, from the main thread too, so that events keep
    // their order with replies posted before them.
    queue_->post([weak, name = std::string(event), payload] {
        if (auto app = weak.lock()) app->deliver_event(name, payload);
    });
    return true;
}

void GtkDesktopApp::deliver_event(const std::string& event, const nlohmann::json& payload,
                                  const std::string& only_label) {
    const std::string text = compact_json(payload);
    for (auto& w : windows_) {
        if (!only_label.empty() && w->label != only_label) continue;
        if (!w->ready) {
            // A page that is still loading gets its events once it is ready;
            // a page that never gets there must not pile them up forever.
            constexpr std::size_t max_pending = 1024;
            if (w->pending.size() < max_pending) w->pending.emplace_back(event, text);
            continue;
        }
        deliver_to(*w, event, text);
    }
}

void GtkDesktopApp::deliver_to(Window& window, const std::string& event,
                               const std::string& payload_json) {
    std::string targets;
    for (const auto& [id, listener] : window.listeners) {
        if (listener.event != event) continue;
        if (!targets.empty()) targets += ',';
        targets += "[" + std::to_string(listener.handler) + "," + std::to_string(id) + "]";
    }
    if (targets.empty()) return;
    const std::string message = "{\"event\":" + compact_json(nlohmann::json(event)) +
                                ",\"payload\":" + payload_json + ",\"targets\":[" + targets + "]}";
    const std::string script = event_delivery_script(message);
    if (window.config.transparent) page_may_change(GTK_WIDGET(window.view));
    webkit_web_view_evaluate_javascript(window.view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr,
                                        "orvane://localhost/__bridge", nullptr, nullptr, nullptr);
}

void GtkDesktopApp::deliver_channel(const std::string& label, std::uint64_t generation,
                                    std::int64_t channel,
                                    const std::optional<nlohmann::json>& message) {
    Window* w = window(label);
    if (!w || w->page_generation != generation) return;
    nlohmann::json body = {{"id", channel}};
    if (message) {
        body["message"] = *message;
    } else {
        body["end"] = true;
    }
    const std::string script = channel_delivery_script(compact_json(body));
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, "orvane://localhost/__bridge", nullptr, nullptr,
                                        nullptr);
}

std::shared_ptr<DesktopApp> make_desktop_app_gtk(std::shared_ptr<const AppContext> context,
                                                 DesktopOptions options) {
    return std::make_shared<GtkDesktopApp>(std::move(context), std::move(options));
}

}  // namespace orvane::platform::linux

namespace orvane::platform {

std::shared_ptr<DesktopApp> make_desktop_app(std::shared_ptr<const AppContext> context,
                                             DesktopOptions options, int& argc, char**& argv) {
    gtk_init(&argc, &argv);
    return linux::make_desktop_app_gtk(std::move(context), std::move(options));
}

}  // namespace orvane::platform
