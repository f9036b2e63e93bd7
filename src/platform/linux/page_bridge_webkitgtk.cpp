// The bridge of one view: every call from the page arrives on the "orvane"
// message handler and gets exactly one envelope back, {ok:true, value} or
// {ok:false, error}, delivered on the main thread through the one queue.
#include "core/json/bounded_parse.hpp"
#include "core/logging/logging.hpp"
#include "platform/linux/desktop_app_gtk.hpp"

namespace orvane::platform::linux {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
    static const auto logger = core::logging::logger("orvane::platform::linux::page_bridge");
    return logger;
}

// The envelope travels as JSON text and is parsed by the page API: a value
// made from JSON by the web view would reach the page with its members
// reordered. It goes back as the reply's error message, which the page API
// reads as the envelope, and not as a value: the web view reads a reply value
// in its shared JavaScript context of the moment, which it replaces after ten
// seconds without use and which the program cannot reach. A value made in the
// context the call came in and sent after a slow command is read by the new
// engine, and the process crashes when the engines go. A message needs no
// context.
void return_envelope(WebKitScriptMessageReply* reply, bool ok, const std::string& body) {
    std::string envelope;
    if (ok) {
        envelope = "{\"ok\":true,\"value\":" + (body.empty() ? std::string("null") : body) + "}";
    } else {
        envelope = "{\"ok\":false,\"error\":" + compact_json(nlohmann::json(body)) + "}";
    }
    // The body is the backend's own JSON; a broken one still gets an answer.
    // The check also keeps the text valid UTF-8, which the web view needs.
    if (!nlohmann::json::accept(envelope)) {
        log()->error("a command answered with invalid JSON");
        envelope = "{\"ok\":false,\"error\":\"invalid answer\"}";
    }
    webkit_script_message_reply_return_error_message(reply, envelope.c_str());
}

// Owns the WebKit reply until it is answered. Answers go through the main
// queue, so replies and events reach the page in the order they were made; a
// call that ends without any answer is still answered once, as an error.
class ReplyChannel {
  public:
    ReplyChannel(WebKitScriptMessageReply* reply, std::shared_ptr<MainQueue> queue)
        : reply_(webkit_script_message_reply_ref(reply)), queue_(std::move(queue)) {}
    ReplyChannel(const ReplyChannel&) = delete;
    ReplyChannel& operator=(const ReplyChannel&) = delete;
    ~ReplyChannel() {
        if (reply_) send(false, "the command ended without an answer");
    }

    void send(bool ok, std::string body) {
        WebKitScriptMessageReply* reply = reply_;
        reply_ = nullptr;
        if (!reply) return;
        queue_->post([reply, ok, body = std::move(body)] {
            return_envelope(reply, ok, body);
            webkit_script_message_reply_unref(reply);
        });
    }

  private:
    WebKitScriptMessageReply* reply_;
    std::shared_ptr<MainQueue> queue_;
};

struct Binding {
    GtkDesktopApp* app;
    std::string label;
};

std::string args_error(std::string_view key, std::string_view command, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: " + std::string(why);
}

// A required member of the plugin call's arguments, or the rejection text.
const nlohmann::json* member(const nlohmann::json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    return found == args.end() ? nullptr : &*found;
}

std::optional<std::string> string_arg(const nlohmann::json& args, const char* key,
                                      std::string_view command, const Reply& reply) {
    const auto* value = member(args, key);
    if (!value) {
        reply.reject("command " + std::string(command) + " missing required key " + key);
        return std::nullopt;
    }
    if (!value->is_string()) {
        reply.reject(args_error(key, command, "expected a string"));
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::int64_t> integer_arg(const nlohmann::json& args, const char* key,
                                        std::string_view command, const Reply& reply) {
    const auto* value = member(args, key);
    if (!value) {
        reply.reject("command " + std::string(command) + " missing required key " + key);
        return std::nullopt;
    }
    if (!value->is_number_integer()) {
        reply.reject(args_error(key, command, "expected an integer"));
        return std::nullopt;
    }
    return value->get<std::int64_t>();
}

// The target of emit_to: a window label, or {kind, label}; empty = every window.
std::string target_label(const nlohmann::json& target) {
    if (target.is_string()) return target.get<std::string>();
    if (target.is_object()) {
        const auto label = target.find("label");
        if (label != target.end() && label->is_string()) return label->get<std::string>();
    }
    return {};
}

void start_dragging(Window& window, const Reply& reply) {
    // Only while the button of the last press is still held: a move started
    // after the release would leave the window manager waiting for one.
    GdkWindow* gdk = gtk_widget_get_window(window.widget);
    if (window.last_press && gdk && gtk_widget_get_visible(window.widget)) {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        GdkModifierType mask{};
        if (pointer) gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
        const guint button = window.last_press->button;
        const bool held = button >= 1 && button <= 5 && (mask & (GDK_BUTTON1_MASK << (button - 1)));
        if (held) {
            gtk_window_begin_move_drag(GTK_WINDOW(window.widget), static_cast<gint>(button),
                                       window.last_press->x_root, window.last_press->y_root,
                                       window.last_press->time);
        }
    }
    reply.resolve("null");
}

// The receivers of the plugin commands this layer answers itself. false: the
// plugin has no receiver for the command.
bool handle_plugin(GtkDesktopApp& app, Window& window, std::string_view plugin,
                   std::string_view command, const std::string& full, const nlohmann::json& args,
                   const Reply& reply) {
    const AppContext& context = app.context();
    if (plugin == "event") {
        if (command == "listen") {
            const auto event = string_arg(args, "event", "listen", reply);
            if (!event) return true;
            const auto handler = integer_arg(args, "handler", "listen", reply);
            if (!handler) return true;
            const std::int64_t id = window.next_event_id++;
            window.listeners[id] = Listener{*event, *handler};
            reply.resolve(std::to_string(id));
            return true;
        }
        if (command == "unlisten") {
            if (!string_arg(args, "event", "unlisten", reply)) return true;
            const auto id = integer_arg(args, "eventId", "unlisten", reply);
            if (!id) return true;
            window.listeners.erase(*id);
            reply.resolve("null");
            return true;
        }
        if (command == "emit" || command == "emit_to") {
            const std::string name(command);
            const auto event = string_arg(args, "event", name, reply);
            if (!event) return true;
            const auto* payload = member(args, "payload");
            nlohmann::json value = payload ? *payload : nlohmann::json();
            if (command == "emit") {
                app.emit(*event, value);
            } else {
                const auto* target = member(args, "target");
                const std::string label = target ? target_label(*target) : std::string();
                auto weak = std::weak_ptr<GtkDesktopApp>(app.self());
                app.queue().post([weak, event = *event, value = std::move(value), label] {
                    if (auto a = weak.lock()) a->deliver_event(event, value, label);
                });
            }
            reply.resolve("null");
            return true;
        }
        return false;
    }
    if (plugin == "window" && command == "start_dragging") {
        start_dragging(window, reply);
        return true;
    }
    if (plugin == "app") {
        if (command == "version") return reply.resolve(compact_json(context.package.version)), true;
        if (command == "name") return reply.resolve(compact_json(context.package.name)), true;
        if (command == "identifier") return reply.resolve(compact_json(context.identifier)), true;
        return false;
    }
    if (plugin == "resources" && command == "close") {
        const auto rid = integer_arg(args, "rid", "close", reply);
        if (!rid) return true;
        if (window.resources.erase(*rid) == 0) {
            reply.reject("resource id " + std::to_string(*rid) + " is invalid");
        } else {
            reply.resolve("null");
        }
        return true;
    }
    (void)full;
    return handle_updater_plugin(app, window, plugin, command, args, reply);
}

void dispatch(GtkDesktopApp& app, Window& window, const nlohmann::json& message,
              const Reply& reply) {
    const auto command_it = message.find("command");
    if (!message.is_object() || command_it == message.end() || !command_it->is_string()) {
        reply.reject("invalid message");
        return;
    }
    const std::string command = command_it->get<std::string>();
    nlohmann::json args = nlohmann::json::object();
    if (const auto found = message.find("args"); found != message.end() && !found->is_null())
        args = *found;
    const bool local = is_app_uri(webkit_web_view_get_uri(window.view));

    const std::string_view plugin = plugin_of(command);
    if (command.rfind("plugin:", 0) == 0) {
        if (plugin.empty() || !app.context().authority ||
            !app.context().authority->allowed(command, window.label, local)) {
            reply.reject("Command " + command + " not allowed by ACL");
            return;
        }
        const std::string_view name = std::string_view(command).substr(7 + plugin.size() + 1);
        if (!handle_plugin(app, window, plugin, name, command, args, reply)) {
            reply.reject("plugin " + std::string(plugin) + " not found");
        }
        return;
    }
    // The program's own commands pass without a permission entry, but only
    // from the app's own pages.
    if (!local) {
        reply.reject("Command " + command + " not allowed by ACL");
        return;
    }
    Invocation call;
    call.command = command;
    call.payload = std::move(args);
    call.window_label = window.label;
    call.app = app.self();
    call.reply = reply;
    const bool known = app.options().invoke && app.options().invoke(call);
    if (!known) reply.reject("Command " + command + " not found");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                    WebKitScriptMessageReply* webkit_reply, gpointer data) {
    auto& binding = *static_cast<Binding*>(data);
    try {
        auto channel = std::make_shared<ReplyChannel>(webkit_reply, binding.app->queue_ptr());
        Reply reply([channel](bool ok, std::string body) { channel->send(ok, std::move(body)); });
        try {
            Window* window = binding.app->window(binding.label);
            if (!window) {
                reply.reject("window " + binding.label + " not found");
                return TRUE;
            }
            gchar* text = jsc_value_to_json(value, 0);
            // Nested no deeper than the strict reader allows: a deeper value
            // would be copied recursively on its way to a command.
            auto message = core::json::parse_bounded(text ? text : "null");
            g_free(text);
            if (!message.ok()) {
                reply.reject("invalid message: " + message.error());
                return TRUE;
            }
            dispatch(*binding.app, *window, message.value(), reply);
        } catch (const std::exception& e) {
            reply.reject(e.what());
        } catch (...) {
            reply.reject("the command failed");
        }
    } catch (...) {
        log()->error("a page call could not be answered");
    }
    return TRUE;
}

}  // namespace

void attach_bridge(GtkDesktopApp& app, Window& window) {
    auto* binding = new Binding{&app, window.label};
    g_signal_connect_data(
        window.content, "script-message-with-reply-received::orvane", G_CALLBACK(on_message),
        binding, [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); },
        GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler_with_reply(window.content, "orvane",
                                                                           nullptr);
}

}  // namespace orvane::platform::linux
