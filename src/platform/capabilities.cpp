/*
 * Expands permission names into full plugin command names and answers, per window, whether a page
 * may call one. compile sends each permission through resolve, which looks its key up in the
 * catalogue and adds names to one shared set; that set is then copied under every window label.
 * allowed and granted only read the finished map. A permission that cannot be resolved throws out
 * of compile, so a partly built authority never reaches the caller.
 */
#include "platform/capabilities.hpp"

#include <stdexcept>

namespace orvane::platform {
namespace {

using Commands = std::vector<std::string_view>;

// The default sets of the catalogue: permission key -> commands. Core keys
// ("core:window") name the plugin after the colon.
const std::map<std::string_view, Commands>& default_sets() {
    // Built once, on the first call; the views point at string literals, which live as long as the
    // program. A key with an empty list still matters: "process:default" grants nothing, but
    // because the key is known, "process:allow-..." entries are accepted.
    static const std::map<std::string_view, Commands> sets = {
        {"core:app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
          "runtime_version"}},
        {"core:event", {"emit", "emit_to", "listen", "unlisten"}},
        {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"core:menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"}},
        {"core:path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"core:resources", {"close"}},
        {"core:tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
          "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"}},
        {"core:webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"core:window",
         {"available_monitors",
          "current_monitor",
          "cursor_position",
          "get_all_windows",
          "inner_position",
          "inner_size",
          "internal_toggle_maximize",
          "is_always_on_top",
          "is_closable",
          "is_decorated",
          "is_enabled",
          "is_focused",
          "is_fullscreen",
          "is_maximizable",
          "is_maximized",
          "is_minimizable",
          "is_minimized",
          "is_resizable",
          "is_visible",
          "monitor_from_point",
          "outer_position",
          "outer_size",
          "primary_monitor",
          "scale_factor",
          "theme",
          "title"}},
        {"dialog", {"ask", "confirm", "message", "open", "save"}},
        {"global-shortcut", {}},
        {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
        {"process", {}},
        {"shell", {"open"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
    };
    return sets;
}

// "core:default" joins the core defaults.
const Commands& core_default() {
    // Every key listed here must also be in default_sets, otherwise add_default throws for each
    // capability that asks for "core:default".
    static const Commands keys = {"core:path",      "core:event", "core:window",
                                  "core:webview",   "core:app",   "core:image",
                                  "core:resources", "core:menu",  "core:tray"};
    return keys;
}

// Full command names carry no "core:" part: "core:window" becomes "window", while "dialog" stays
// as it is.
std::string plugin_name(std::string_view key) {
    if (key.rfind("core:", 0) == 0) return std::string(key.substr(5));
    return std::string(key);
}

// Adds names such as "plugin:os|locale" for the key "os". The output is a set, so overlapping
// permissions leave one entry per command.
void add_default(std::string_view key, std::set<std::string>& out) {
    const auto found = default_sets().find(key);
    if (found == default_sets().end())
        throw std::invalid_argument("unknown permission set " + std::string(key));
    for (const auto command : found->second) {
        out.insert("plugin:" + plugin_name(key) + "|" + std::string(command));
    }
}

void resolve(std::string_view permission, std::set<std::string>& out) {
    // Has to come before the split below, which would give the key "core"; the catalogue has no
    // such key, so the permission would be rejected.
    if (permission == "core:default") {
        for (const auto key : core_default()) add_default(key, out);
        return;
    }
    // The last colon is the separator because core keys contain one themselves:
    // "core:window:allow-start-dragging" splits into "core:window" and "allow-start-dragging".
    const auto colon = permission.rfind(':');
    if (colon == std::string_view::npos)
        throw std::invalid_argument("unknown permission " + std::string(permission));
    const std::string_view key = permission.substr(0, colon);
    const std::string_view rest = permission.substr(colon + 1);
    if (!default_sets().count(key))
        throw std::invalid_argument("unknown permission " + std::string(permission));
    if (rest == "default") {
        add_default(key, out);
    } else if (rest.rfind("allow-", 0) == 0) {
        // Permission names use dashes and commands use underscores, so "allow-start-dragging"
        // under "core:window" gives "plugin:window|start_dragging". The command need not be in the
        // key's default set; this is how a capability grants more than the defaults.
        std::string command(rest.substr(6));
        for (auto& c : command) {
            if (c == '-') c = '_';
        }
        out.insert("plugin:" + plugin_name(key) + "|" + command);
    } else {
        throw std::invalid_argument("unknown permission " + std::string(permission));
    }
}

}  // namespace

RuntimeAuthority RuntimeAuthority::compile(const Capability& capability) {
    std::set<std::string> commands;
    for (const auto& permission : capability.permissions) resolve(permission, commands);
    RuntimeAuthority authority;
    authority.local_only_ = capability.local_only;
    // Each label gets its own copy of the same set, so a label listed twice ends up with the same
    // grant as one listed once.
    for (const auto& window : capability.windows) authority.by_window_[window] = commands;
    return authority;
}

bool RuntimeAuthority::allowed(std::string_view full_name, std::string_view window_label,
                               bool local_origin) const {
    // The origin is tested before the window: with local_only_ set, a page from elsewhere is
    // refused whatever its window has been granted.
    if (local_only_ && !local_origin) return false;
    const auto found = by_window_.find(window_label);
    if (found == by_window_.end()) return false;
    // The outer map compares string views directly, but the inner set uses the plain string order
    // and needs a real string as its key. The match is on the exact full name, with no wildcards.
    return found->second.count(std::string(full_name)) > 0;
}

std::vector<std::string> RuntimeAuthority::granted(std::string_view window_label) const {
    const auto found = by_window_.find(window_label);
    if (found == by_window_.end()) return {};
    // The order comes from std::set, which iterates its strings sorted.
    return {found->second.begin(), found->second.end()};
}

// The result is a view into full_name and is valid only as long as that text is. A name without a
// bar, or with nothing before it as in "plugin:|open", gives an empty view.
std::string_view plugin_of(std::string_view full_name) {
    constexpr std::string_view prefix = "plugin:";
    if (full_name.rfind(prefix, 0) != 0) return {};
    const auto rest = full_name.substr(prefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0) return {};
    return rest.substr(0, bar);
}

}  // namespace orvane::platform
