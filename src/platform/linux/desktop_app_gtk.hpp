#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app_protocol.hpp"
#include "platform/asset_scope.hpp"
#include "platform/linux/main_queue_gtk.hpp"
#include "platform/linux/web_process_stderr.hpp"
#include "platform/windows.hpp"

namespace orvane::platform::linux {

// An event subscription of one page.
struct Listener {
    std::string event;
    std::int64_t handler = 0;  // the page's callback id
};

// A handle a page holds by its resource id (a pending update, for one).
struct Resource {
    virtual ~Resource() = default;
};

// The last mouse-button press on a view, for a window drag.
struct ButtonPress {
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
};

// One window with its view and the state of the page it shows. Lives on the
// main thread only.
struct Window {
    std::string label;
    WindowConfig config;
    GtkWidget* widget = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    // Page state, dropped whenever the view starts a new load.
    std::map<std::int64_t, Listener> listeners;
    std::int64_t next_event_id = 1;
    std::map<std::int64_t, std::shared_ptr<Resource>> resources;
    std::int64_t next_resource_id = 1;
    // Counts the documents the view has loaded: work started for one page
    // delivers nothing to the next.
    std::uint64_t page_generation = 0;
    std::optional<ButtonPress> last_press;
    // The page waits for a shown window's page to load first.
    bool deferred_load = false;
    // Events for this page wait here until its document has loaded.
    bool ready = false;
    std::vector<std::pair<std::string, std::string>> pending;  // (event, payload JSON)
};

// GTK windows holding WebKit views that share one web process: the app
// handle of the running program.
class GtkDesktopApp final : public DesktopApp, public std::enable_shared_from_this<GtkDesktopApp> {
  public:
    GtkDesktopApp(std::shared_ptr<const AppContext> context, DesktopOptions options);
    ~GtkDesktopApp() override;

    void create_windows() override;
    int run() override;
    void quit() override;
    void request_exit(int status) override;
    std::string setup_error() const override;
    void run_on_main(std::function<void()> work) override;

    bool emit(std::string_view event, const nlohmann::json& payload) override;
    bool has_window(std::string_view label) override;
    bool show_window(std::string_view label) override;
    bool hide_window(std::string_view label) override;
    bool focus_window(std::string_view label) override;
    bool set_always_on_top(std::string_view label, bool on_top) override;
    bool set_window_position(std::string_view label, std::int32_t x, std::int32_t y) override;

    // Main thread: events to the pages of the windows `label` names (all when empty).
    void deliver_event(const std::string& event, const nlohmann::json& payload,
                       const std::string& only_label = {});
    // Main thread: one channel message {id, message} (or {id, end:true} when
    // `message` is null) to the page of `label`, unless that page has been
    // replaced since `generation`.
    void deliver_channel(const std::string& label, std::uint64_t generation, std::int64_t channel,
                         const std::optional<nlohmann::json>& message);
    const AppContext& context() const { return *context_; }
    WebKitWebContext* web_context() const { return web_context_; }
    const DesktopOptions& options() const { return options_; }
    MainQueue& queue() { return *queue_; }
    std::shared_ptr<MainQueue> queue_ptr() { return queue_; }
    const AppProtocol& app_protocol() const { return *app_protocol_; }
    const AssetScope& asset_scope() const { return *asset_scope_; }
    Window* window_for_view(WebKitWebView* view);
    Window* window_for_widget(GtkWidget* widget);
    // Main thread: hands a window's event to the handler; answers whether a
    // close was prevented.
    bool window_event(GtkWidget* widget, WindowEventKind kind);
    Window* window(std::string_view label);
    std::shared_ptr<GtkDesktopApp> self() { return shared_from_this(); }
    void window_destroyed(Window& window);
    void page_load_started(Window& window);
    void page_load_finished(Window& window);
    // Main thread: the web process runs (a page committed); processes started
    // from now on write to this process's own standard error again.
    void web_process_running();

  private:
    // Runs `work` on the main thread: at once when called there, else posted;
    // answers whether the window exists.
    bool on_window(std::string_view label, std::function<void(Window&)> work);
    void deliver_to(Window& window, const std::string& event, const std::string& payload_json);
    void create_window_view(Window& window, WebKitWebView* related);
    void load_page(Window& window);
    void load_deferred_pages();

    std::shared_ptr<const AppContext> context_;
    DesktopOptions options_;
    std::shared_ptr<MainQueue> queue_;
    std::unique_ptr<AppProtocol> app_protocol_;
    std::unique_ptr<AssetScope> asset_scope_;
    WebKitWebContext* web_context_ = nullptr;
    // Reads the web process's standard error (see web_process_stderr.hpp).
    std::unique_ptr<WebProcessStderr> web_stderr_;
    GdkPixbuf* icon_ = nullptr;
    // Window labels are fixed once the windows exist, so lookups by label
    // from other threads read this set without a lock.
    std::vector<std::string> labels_;
    std::vector<std::unique_ptr<Window>> windows_;
    GMainLoop* loop_ = nullptr;
    std::atomic<int> exit_status_{0};
    std::string setup_error_;
};

// Web context, schemes and views (web_context_webkitgtk.cpp).
WebKitWebContext* create_web_context(GtkDesktopApp& app);
WebKitWebView* create_view(GtkDesktopApp& app, Window& window, WebKitWebView* related);

// The page bridge (page_bridge_webkitgtk.cpp): the "orvane" message handler of one view.
void attach_bridge(GtkDesktopApp& app, Window& window);

// The receivers of the updater and process plugins (updater_plugin_webkitgtk.cpp).
// false: the plugin has no receiver for the command.
bool handle_updater_plugin(GtkDesktopApp& app, Window& window, std::string_view plugin,
                           std::string_view command, const nlohmann::json& args,
                           const Reply& reply);

// Whether a URI belongs to the app origin orvane://localhost.
bool is_app_uri(const char* uri);

// JSON as it goes to a page: compact, invalid UTF-8 replaced rather than thrown on.
std::string compact_json(const nlohmann::json& value);

}  // namespace orvane::platform::linux
