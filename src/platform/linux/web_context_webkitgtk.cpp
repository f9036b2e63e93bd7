// The one web context of the program (one web process for every window), its
// two schemes, and the views with their navigation, permission and automation
// rules.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/logging/logging.hpp"
#include "platform/linux/bridge_script.hpp"
#include "platform/linux/desktop_app_gtk.hpp"

namespace orvane::platform::linux {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::platform::linux::web_context");
    return logger;
}

GQuark scheme_error_quark() { return g_quark_from_static_string("orvane-scheme"); }

void finish_error(WebKitURISchemeRequest* request, int code, const std::string& message) {
    GError* error = g_error_new_literal(scheme_error_quark(), code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void finish_bytes(WebKitURISchemeRequest* request, std::string bytes,
                  const std::string& content_type, const std::optional<std::string>& policy) {
    const gsize size = bytes.size();
    auto* heap = new std::string(std::move(bytes));
    GBytes* data = g_bytes_new_with_free_func(
        heap->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, heap);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    g_bytes_unref(data);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    if (policy) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

std::string request_host(WebKitURISchemeRequest* request) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
    if (!parsed) return {};
    const char* host = g_uri_get_host(parsed);
    std::string out = host ? host : "";
    g_uri_unref(parsed);
    return out;
}

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto& app = *static_cast<GtkDesktopApp*>(data);
    if (request_host(request) != "localhost") {
        finish_error(request, 404, "unknown host");
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    ServedAsset served = app.app_protocol().serve(path ? path : "");
    if (!served.found) {
        finish_error(request, 404, "asset not found");
        return;
    }
    finish_bytes(request, std::move(served.bytes), served.content_type, served.content_policy);
}

void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto& app = *static_cast<GtkDesktopApp*>(data);
    const char* raw = webkit_uri_scheme_request_get_path(request);
    std::string path = percent_decode_bytes(raw && raw[0] == '/' ? raw + 1 : (raw ? raw : ""));
    const auto allowed =
        request_host(request) == "localhost" ? app.asset_scope().resolve(path) : std::nullopt;
    if (!allowed) {
        const std::string message = "asset protocol not configured to allow the path: " + path;
        log()->error("{}", message);
        finish_error(request, 403, message);
        return;
    }
    std::ifstream in(*allowed, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
        finish_error(request, 404, "asset not readable: " + path);
        return;
    }
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(
        allowed->c_str(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &uncertain);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    const std::string content_type = mime ? mime : "application/octet-stream";
    g_free(mime);
    g_free(type);
    finish_bytes(request, std::move(bytes), content_type, std::nullopt);
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
    auto& app = *static_cast<GtkDesktopApp*>(data);
    // The session starts in the settings window, the one that is visible.
    if (Window* w = app.window(settings_window_label)) return w->view;
    return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& app = *static_cast<GtkDesktopApp*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app.context().product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(app.context().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (is_app_uri(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                // Nothing but the app's own pages is ever shown; a dropped file
                // would navigate to its file: address and ends here too.
                log()->warn("navigation refused: {}", uri ? uri : "");
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    // The settings page probes the microphone: an audio-only capture request
    // from the app's own page is allowed; everything else is refused.
    bool allow = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        allow = webkit_user_media_permission_is_for_audio_device(media) &&
                !webkit_user_media_permission_is_for_video_device(media) &&
                !webkit_user_media_permission_is_for_display_device(media) &&
                is_app_uri(webkit_web_view_get_uri(view));
    }
    if (allow) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto& app = *static_cast<GtkDesktopApp*>(data);
    Window* window = app.window_for_view(view);
    if (!window) return;
    if (event == WEBKIT_LOAD_STARTED) app.page_load_started(*window);
    if (event == WEBKIT_LOAD_COMMITTED) app.web_process_running();
    if (event == WEBKIT_LOAD_FINISHED) {
        log()->debug("page loaded in window {}", window->label);
        app.page_load_finished(*window);
    }
}

gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto& app = *static_cast<GtkDesktopApp*>(data);
    if (event->type == GDK_BUTTON_PRESS) {
        if (Window* window = app.window_for_view(WEBKIT_WEB_VIEW(widget))) {
            window->last_press = ButtonPress{event->button, static_cast<gint>(event->x_root),
                                             static_cast<gint>(event->y_root), event->time};
        }
    }
    return FALSE;
}

void on_view_close(WebKitWebView* view, gpointer data) {
    // Only an automation session closes views (it ends by closing them).
    auto& app = *static_cast<GtkDesktopApp*>(data);
    Window* window = app.window_for_view(view);
    if (!window) return;
    GtkWidget* widget = window->widget;
    app.window_destroyed(*window);
    gtk_widget_destroy(widget);
}

// Two small, mostly static windows share one web process. Past a third of
// its limit WebKit drops caches at each check, past the strict share it also
// collects garbage at once: the limits are a few times what these pages
// need, so the relief starts long before the machine's own memory (the
// default limit) runs short, and the strict share lies above what a resting
// page holds. No kill threshold: a page that outgrows its limit is slowed,
// never lost. Each check reads the process's whole memory map; the pages grow
// only with the user's own work, so a check every 30 s (WebKit's own interval)
// brings the relief soon enough, where one every 10 s woke both processes
// three times as often for nothing.
WebKitMemoryPressureSettings* memory_pressure(guint limit_mb, double strict_share) {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, limit_mb);
    webkit_memory_pressure_settings_set_strict_threshold(settings, strict_share);
    webkit_memory_pressure_settings_set_poll_interval(settings, 30.0);
    return settings;
}

// Every dictation leaves the pages' scripts some garbage, which a resting
// page only collects once its process passes the strict share. Drawn in
// software, the two pages hold some 50 MB once the panel has shown; past
// 58 MB (45 % of 128) a day's dictations stay within some 15 MB of that,
// where at half of 160 MB they piled up 20 MB and more.
constexpr guint web_process_memory_limit_mb = 128;
constexpr double web_process_strict_share = 0.45;
constexpr guint network_process_memory_limit_mb = 64;
constexpr double network_process_strict_share = 0.5;  // WebKit's own

}  // namespace

WebKitWebContext* create_web_context(GtkDesktopApp& app) {
    const auto base = app.options().data_dir / "webview";
    const std::string data_dir = (base / "data").string();
    const std::string cache_dir = (base / "cache").string();
    // WebKit paints on the CPU. With GL, on a machine without a GPU that is
    // Mesa's software driver, whose compiled shaders and painting state cost
    // the web process some 40 MB over the panel's first showings while the
    // panel was composited with GL. WebKit offers no setting for it but this
    // variable, which its web processes read when they start; a value the
    // user set is kept.
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
    // Applies to the network processes started from now on: set before the
    // data manager (and with it the network process) exists.
    WebKitMemoryPressureSettings* network_pressure =
        memory_pressure(network_process_memory_limit_mb, network_process_strict_share);
    webkit_website_data_manager_set_memory_pressure_settings(network_pressure);
    webkit_memory_pressure_settings_free(network_pressure);
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    // The web process's settings can only be given when the context is built.
    WebKitMemoryPressureSettings* web_pressure =
        memory_pressure(web_process_memory_limit_mb, web_process_strict_share);
    auto* context =
        WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                        "memory-pressure-settings", web_pressure, nullptr));
    webkit_memory_pressure_settings_free(web_pressure);
    g_object_unref(manager);
    // Every page comes from memory: the caches would only cost memory.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    webkit_web_context_register_uri_scheme(context, "orvane", on_app_scheme, &app, nullptr);
    webkit_web_context_register_uri_scheme(context, "asset", on_asset_scheme, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "orvane");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvane");
    webkit_security_manager_register_uri_scheme_as_secure(security, "asset");

    if (app.options().automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
    }
    return context;
}

WebKitWebView* create_view(GtkDesktopApp& app, Window& window, WebKitWebView* related) {
    window.content = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, window.config.devtools);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // The pages are small and mostly still: drawing them in software costs
    // nothing one sees, while the GL compositing path maps a GL driver (on a
    // machine without a GPU, a software one with its code generator) into both
    // this process and the web process. The panel too: composited with GL,
    // its first showings cost the web process some 20 MB of compiled shaders
    // and code generator state. Its clear pixels are kept clear by the view's
    // fresh pictures (clear_pixels_gtk.hpp).
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (app.options().automation) {
        // Test runs read the pages' console (policy reports included) on stdout.
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    }
    GObject* object = nullptr;
    if (related) {
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                       "user-content-manager", window.content, "settings", settings,
                                       "is-controlled-by-automation", app.options().automation,
                                       nullptr));
    } else {
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                       "user-content-manager", window.content, "settings", settings,
                                       "is-controlled-by-automation", app.options().automation,
                                       nullptr));
    }
    g_object_unref(settings);
    auto* view = WEBKIT_WEB_VIEW(object);
    if (window.config.transparent) {
        const GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    const std::string script = bridge_script(window.label);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(window.content, user_script);
    webkit_user_script_unref(user_script);
    attach_bridge(app, window);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &app);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &app);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &app);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &app);
    if (app.options().automation) g_signal_connect(view, "close", G_CALLBACK(on_view_close), &app);
    return view;
}

}  // namespace orvane::platform::linux
