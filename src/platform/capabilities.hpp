#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

// What one capability grants: plugin-command permissions for pages of the
// listed windows. `local_only`: only pages of the app origin.
struct Capability {
    std::vector<std::string> windows;
    bool local_only = true;
    std::vector<std::string> permissions;
};

// The compiled grant: for every window label the full names of the plugin
// commands its pages may call ("plugin:window|start_dragging").
class RuntimeAuthority {
  public:
    // Resolves the permission names (default sets and "allow-<command>"
    // entries) against the catalogue. Throws std::invalid_argument on a name
    // the catalogue does not know.
    static RuntimeAuthority compile(const Capability& capability);

    bool allowed(std::string_view full_name, std::string_view window_label,
                 bool local_origin) const;
    // Sorted full names granted to the window.
    std::vector<std::string> granted(std::string_view window_label) const;

  private:
    bool local_only_ = true;
    std::map<std::string, std::set<std::string>, std::less<>> by_window_;
};

// The plugin of a full name: "plugin:os|locale" -> "os"; empty when the name
// is not of that form.
std::string_view plugin_of(std::string_view full_name);

}  // namespace orvane::platform
